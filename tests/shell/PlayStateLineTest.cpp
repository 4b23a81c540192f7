// The play bar's state line: what it says for each state and reason, in the
// words of both skins, and the bar showing it without a frozen title.
#include <gtest/gtest.h>

#include <QApplication>

#include "base/Json.h"
#include "terminal/model/SkinDocument.h"
#include "terminal/shell/PlayStateLine.h"

namespace kova {
namespace {

// Points the skin loader at one shipped skin folder, loads it and returns the play dialog's
// statestatic section by value, so the copy a test holds stays intact after a later call loads the
// other skin in its place.
Json::Value Words(const std::string& skin) {
    SetSkinFolder(std::string(KOVA_SOURCE_DIR) + "/skin/" + skin);
    LoadSkinFile();
    return (*SkinDocument())["PlayDlg"]["statestatic"];
}

// Builds a status with a fixed title and times. The state defaults to Playing, so only the paused
// and opening cases pass one.
PlayerController::Status Playing(ItemSource source, PlayState state = PlayState::Playing) {
    PlayerController::Status s;
    s.state = state;
    s.source = source;
    s.title = "Morning Song";
    s.elapsedMs = 65000;
    s.lengthMs = 225000;
    return s;
}

TEST(PlayStateLine, EachStateAndReasonHasItsLine) {
    // Each case pairs one set of facts with the expected English line, tone and idle flag, and the
    // what text labels any failure through SCOPED_TRACE.
    struct Case {
        const char* what;
        PlayBarFacts facts;
        const char* english;
        Outcome tone;
        bool idle;
    };
    // The player status is the first member of PlayBarFacts, so brace initialisation fills it, and
    // each case then sets only the flag or count it is about.
    PlayBarFacts paused{Playing(ItemSource::Plan, PlayState::Paused)};
    PlayBarFacts local{Playing(ItemSource::Plan)};
    local.localPlan = true;
    PlayBarFacts offlinePlaying{Playing(ItemSource::Ad)};
    offlinePlaying.offline = true;
    PlayBarFacts streaming{Playing(ItemSource::SongSheet)};
    streaming.player.fromNetwork = true;
    PlayBarFacts sheetForPlan{Playing(ItemSource::Plan)};
    sheetForPlan.sheetInsteadOfPlan = true;
    PlayBarFacts fetching{Playing(ItemSource::Plan)};
    fetching.queued = 2;
    fetching.downloadPercent = 30;
    // With nothing playing, the line only says why the bar is idle, so these cases expect idle to
    // be true.
    PlayBarFacts noPlan;
    noPlan.planTimeNow = false;
    // Unlike fetching above, a download while nothing plays is a Warning and counts as idle,
    // whereas a download beside a playing plan stays Neutral and only appends its percentage.
    PlayBarFacts download;
    download.queued = 3;
    download.downloadPercent = 45;
    PlayBarFacts device;
    device.failuresInARow = 2;
    device.planTimeNow = false;  // the graver reason wins
    PlayBarFacts failed;
    failed.failuresInARow = 1;
    failed.player.title = "Broken";
    PlayBarFacts badFiles;  // files with nothing to decode say nothing of the device
    badFiles.failuresInARow = 3;
    badFiles.fileAtFault = true;
    badFiles.player.title = "Broken";
    PlayBarFacts offlineIdle;
    offlineIdle.offline = true;
    offlineIdle.planTimeNow = false;
    const Case cases[] = {
        {"plan", {Playing(ItemSource::Plan)}, "plan", Outcome::Neutral, false},
        {"opening",
         {Playing(ItemSource::Plan, PlayState::Opening)},
         "opening…",
         Outcome::Neutral,
         false},
        {"pushed", {Playing(ItemSource::Pushed)}, "pushed", Outcome::Neutral, false},
        {"local", local, "local plan", Outcome::Neutral, false},
        {"sheet for the plan", sheetForPlan, "playlist", Outcome::Neutral, false},
        {"downloading meanwhile", fetching, "plan · downloading 30%", Outcome::Neutral, false},
        {"paused", paused, "paused · plan", Outcome::Warning, false},
        {"offline", offlinePlaying, "ad · offline: playing from cache", Outcome::Warning, false},
        {"streaming", streaming, "playlist · streaming while it downloads", Outcome::Neutral,
         false},
        {"no plan", noPlan, "no plan for this hour", Outcome::Neutral, true},
        {"download", download, "waiting for download 45%", Outcome::Warning, true},
        {"device", device, "sound device unavailable", Outcome::Failure, true},
        {"one failure", failed, "could not play: Broken", Outcome::Failure, true},
        {"bad files in a row", badFiles, "could not play: Broken", Outcome::Failure, true},
        {"offline idle", offlineIdle, "no plan for this hour · offline", Outcome::Neutral, true},
        {"idle", {}, "waiting for the next item", Outcome::Neutral, true},
    };
    // An empty folder name selects the skin root, which this test uses as the Chinese skin, while
    // en/ selects the English one.
    const Json::Value english = Words("en/");
    const Json::Value chinese = Words("");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlayBarLine line = DescribePlayBar(c.facts, english);
        EXPECT_EQ(line.text.toStdString(), c.english);
        EXPECT_EQ(line.tone, c.tone);
        EXPECT_EQ(line.idle, c.idle);
        // The Chinese skin has words for every case, and no English ones.
        const QString zh = DescribePlayBar(c.facts, chinese).text;
        EXPECT_FALSE(zh.isEmpty());
        // A line equal to the English one would mean the Chinese skin had no words of its own for
        // that case.
        EXPECT_NE(zh, line.text);
    }
}

// Times are in milliseconds and are cut to whole seconds. 225999 ms is 225 s, shown as 03:45, and
// 3723000 ms is 3723 s, shown as 1:02:03 with an unpadded hour. Negative input shows as zero.
TEST(PlayStateLine, ShortTimeGrowsHoursOnlyWhenNeeded) {
    EXPECT_EQ(ShortTime(0), QStringLiteral("00:00"));
    EXPECT_EQ(ShortTime(225999), QStringLiteral("03:45"));
    EXPECT_EQ(ShortTime(3723000), QStringLiteral("1:02:03"));
    EXPECT_EQ(ShortTime(-5), QStringLiteral("00:00"));
}

}  // namespace
}  // namespace kova

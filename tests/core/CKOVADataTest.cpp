/*
 * Tests for the CKOVAData hub against files in a temporary program folder: switching features
 * through customize lists, applying service settings, forming the media folder path, deleting
 * unplayable downloads, saved identity and legacy migration, settings snapshots, and tolerance of
 * garbage files and concurrent use. HubTest writes the ini files before calling MakeHub, because
 * each new hub reads them when it is built. Later checks then go through the hub's getters or read
 * the files back. A FakeLegacyStore and a RecordingTarget are shared by every hub a test makes, so
 * removals and posted messages add up across hubs.
 */
#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

// Read hands back whatever a test put in state. Remove counts its calls and clears the state, so a
// test can check that the hub moved the legacy record exactly once.
class FakeLegacyStore final : public ILegacyStore {
  public:
    std::optional<LegacySavedState> state;
    int removed = 0;
    std::optional<LegacySavedState> Read() override { return state; }
    void Remove() override {
        ++removed;
        state.reset();
    }
};

class HubTest : public ::testing::Test {
  protected:
    // Every call builds a fresh hub over the same folder, so a second call shows what a restart
    // reads back from the files the first hub wrote.
    std::unique_ptr<CKOVAData> MakeHub() {
        HubEnvironment env;
        env.appDir = dir.str();
        env.legacyStore = &legacy;
        auto hub = std::make_unique<CKOVAData>(env);
        hub->SetMessageTarget(&target);
        return hub;
    }
    Json::Value ReadJson(const std::string& name) const {
        Json::Value v;
        ReadJsonFile(dir.path() / name, v);
        return v;
    }
    // Holds both switch shapes: objects carrying "open" beside other members, and bare values.
    // showclose is the number 0, not a bool, which the OnFeatures helper never counts as on.
    static std::string AllFeaturesOff() {
        return R"({"DaemonProcess":{"open":false,"spacetime":5},"musicremove":false,
                   "OpenDisruptionPlanList":false,"controlvolume":{"open":false,"value":7},
                   "playandpause":false,"showclose":0})";
    }

    test::TempDir dir;
    FakeLegacyStore legacy;
    test::RecordingTarget target;
};

// Keys of the numbered-feature table that are on in a document.
std::vector<std::string> OnFeatures(const Json::Value& doc) {
    std::vector<std::string> on;
    for (const auto& key : doc.getMemberNames()) {
        const Json::Value& v = doc[key];
        // An object counts when IsOn accepts its "open" member. A bare value counts only when it
        // is the bool true, so a numeric switch such as showclose never shows up in the result,
        // even as 1.
        if ((v.isObject() && IsOn(v["open"])) || (!v.isObject() && v.isBool() && v.asBool())) {
            on.push_back(key);
        }
    }
    return on;
}

TEST_F(HubTest, CustomizeSwitchesNumberedFeaturesAndReportsOnce) {
    dir.Write("Config.ini", AllFeaturesOff());
    auto hub = MakeHub();

    // The list is semicolon-separated numbers; this one must turn on exactly the three keys
    // expected below and leave the other switches off.
    hub->ApplyCustomize("1;5;48");
    Json::Value doc = ReadJson("Config.ini");
    EXPECT_EQ(OnFeatures(doc),
              (std::vector<std::string>{"DaemonProcess", "OpenDisruptionPlanList", "musicremove"}));
    EXPECT_EQ(doc["DaemonProcess"]["spacetime"].asInt(), 5) << "siblings of open survive";
    // A switch that is already as wanted is not rewritten, so the number 0 stays a number instead
    // of becoming false.
    EXPECT_EQ(doc["showclose"], Json::Value(0)) << "a switch already as wanted keeps its form";
    EXPECT_EQ(target.WithId(msg::kCustomize).size(), 1U);
    // The hub takes the document it wrote as its own config, so GetConfig matches the file at
    // once.
    EXPECT_EQ(hub->GetConfig(), doc) << "the hub reloads what it wrote";

    // The same list again changes nothing: no write, no message.
    dir.Write("Config.ini", "marker");
    hub->ApplyCustomize("1;5;48");
    EXPECT_EQ(dir.Read("Config.ini"), "marker");
    EXPECT_EQ(target.WithId(msg::kCustomize).size(), 1U);

    // Numbers that switch nothing turn everything off.
    hub->ApplyCustomize("18;20;05");
    EXPECT_TRUE(OnFeatures(ReadJson("Config.ini")).empty());
    EXPECT_EQ(target.WithId(msg::kCustomize).size(), 2U);
}

// A document with everything off is neither written nor reported for an empty list; the file is
// overwritten after loading so that any write would show.
TEST_F(HubTest, EmptyCustomizeWritesOnlyWhenSomethingWasOn) {
    dir.Write("Config.ini", AllFeaturesOff());
    auto hub = MakeHub();
    dir.Write("Config.ini", "untouched");
    hub->ApplyCustomize("");
    EXPECT_EQ(dir.Read("Config.ini"), "untouched");
    EXPECT_TRUE(target.WithId(msg::kCustomize).empty());

    // A new hub is needed here, because the first one still holds the all-off document.
    dir.Write("Config.ini", R"({"OpenDisruptionPlanList":true,"musicremove":false})");
    auto hub2 = MakeHub();
    hub2->ApplyCustomize("");
    EXPECT_EQ(ReadJson("Config.ini")["OpenDisruptionPlanList"], Json::Value(false));
    EXPECT_EQ(target.WithId(msg::kCustomize).size(), 1U);
}

TEST_F(HubTest, CustomizeNeedsADocument) {
    // Without a Config.ini there is nothing to switch: no file is created and no message of any
    // kind is posted.
    auto hub = MakeHub();  // no Config.ini
    hub->ApplyCustomize("1;2");
    EXPECT_FALSE(dir.Exists("Config.ini"));
    EXPECT_TRUE(target.Entries().empty());
}

TEST_F(HubTest, ServiceSettingsTakeSaveMusicSizeFromText) {
    // The document starts at 3072 so that the reply's size is seen to replace it.
    dir.Write("Config.ini", R"({"savemusicsize":3072})");
    auto hub = MakeHub();
    Json::Value reply;
    ASSERT_TRUE(ParseJson(R"({"savemusicsize":"4096","logo":"l.png","companyname":"C",
                              "groupname":"G","customize":5})",
                          reply));
    // savemusicsize arrives as text and is stored in Config.ini as the number 4096; logo,
    // companyname and groupname go to their getters. customize is a number here, not the expected
    // text, so it switches nothing and posts no message.
    hub->ApplyServiceSettings(reply);
    EXPECT_EQ(hub->SaveMusicSizeMb(), 4096);
    EXPECT_EQ(ReadJson("Config.ini")["savemusicsize"], Json::Value(4096));
    EXPECT_EQ(hub->Logo(), "l.png");
    EXPECT_EQ(hub->CompanyName(), "C");
    EXPECT_EQ(hub->GroupName(), "G");
    EXPECT_TRUE(target.Entries().empty()) << "a numeric customize is the wrong type: ignored";

    // A size text that is not a number leaves the previous 4096 in force.
    ASSERT_TRUE(ParseJson(R"({"savemusicsize":"lots"})", reply));
    hub->ApplyServiceSettings(reply);
    EXPECT_EQ(hub->SaveMusicSizeMb(), 4096) << "garbled size keeps the old limit";
}

TEST_F(HubTest, SaveMusicPathForms) {
    auto hub = MakeHub();
    // Because base already ends with a slash, each case appends its path directly.
    const std::string base = dir.str();  // ends with "/"
    // The cache folder is always named KOVAVideo: it is appended unless the last path segment
    // already is exactly KOVAVideo. Doubled and trailing slashes are removed, so "y//z//" becomes
    // "y/z/KOVAVideo". A segment that only contains the word, or has it higher up the path, still
    // gets the folder appended.
    struct Case {
        std::string in, out;
    } cases[] = {
        {base + "e", base + "e/KOVAVideo"},
        {base + "e/", base + "e/KOVAVideo"},
        {base + "x/KOVAVideo", base + "x/KOVAVideo"},
        {base + "y//z//", base + "y/z/KOVAVideo"},
        {base + "x/KOVAVideo/", base + "x/KOVAVideo"},
        // A shop's own folder that merely holds the word is not the cache.
        {base + "MyKOVAVideoClips", base + "MyKOVAVideoClips/KOVAVideo"},
        {base + "KOVAVideo/clips", base + "KOVAVideo/clips/KOVAVideo"},
    };
    // Each case must also be saved to SaveData.ini and created on disk, not only returned by
    // GetSaveFolder.
    for (const auto& c : cases) {
        hub->SetSaveMusicPath(c.in);
        EXPECT_EQ(hub->GetSaveFolder(), c.out) << c.in;
        EXPECT_EQ(ReadJson("SaveData.ini")["SaveMusicPath"].asString(), c.out);
        EXPECT_TRUE(std::filesystem::is_directory(c.out));
    }
}

// With nothing saved, the media folder is the program folder plus KOVAVideo. It is created and
// saved, and its free space reads above zero.
TEST_F(HubTest, MediaFolderDefaultsToProgramFolderAndIsSaved) {
    auto hub = MakeHub();
    EXPECT_EQ(hub->GetSaveFolder(), dir.str() + "KOVAVideo");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "KOVAVideo"));
    EXPECT_EQ(ReadJson("SaveData.ini")["SaveMusicPath"].asString(), dir.str() + "KOVAVideo");
    EXPECT_GT(hub->GetSaveDiskFree(), 0.0F);

    // An uncreatable saved folder falls back without losing the rest.
    dir.Write("blocker", "file");
    dir.Write("SaveData.ini",
              R"({"SaveMusicPath":")" + dir.str() + R"(blocker/KOVAVideo","Code":"9"})");
    auto hub2 = MakeHub();
    EXPECT_EQ(hub2->GetSaveFolder(), dir.str() + "KOVAVideo");
    EXPECT_EQ(ReadJson("SaveData.ini")["Code"].asString(), "9");

    // A folder saved under the old rule is the cache's parent from now on.
    dir.Write("SaveData.ini", R"({"SaveMusicPath":")" + dir.str() + R"(MyKOVAVideoClips"})");
    EXPECT_EQ(MakeHub()->GetSaveFolder(), dir.str() + "MyKOVAVideoClips/KOVAVideo");
}

// Only a file the terminal downloaded is ever deleted as unplayable: the
// shop's own files in the media folder stay, however often they fail.
TEST_F(HubTest, AnUnplayableDownloadIsDeletedOnceAndNothingElseIs) {
    auto hub = MakeHub();
    namespace fs = std::filesystem;
    // Paths are built with a trailing slash so that they match the spelling that NoteDownload
    // recorded.
    const std::string cache = hub->GetSaveFolder() + "/";
    dir.Write("KOVAVideo/bad.mp3", "garbage");
    // NoteDownload marks bad.mp3 as fetched by the terminal, which is the only kind of file
    // DiscardUnplayable may delete.
    hub->Cache().NoteDownload(cache + "bad.mp3");
    dir.Write("KOVAVideo/jingle.mp3", "the shop's own, in the media folder");
    dir.Write("KOVAVideo/sub/deep.mp3", "garbage");
    hub->Cache().NoteDownload(cache + "sub/deep.mp3");  // not recordable: a sub-folder
    dir.Write("own.mp3", "the shop's");
    fs::create_directory(dir.path() / "KOVAVideo" / "folder.mp3");
    // Taken before any discard, so the test can show that deletions do not change the count of new
    // media.
    const uint64_t before = hub->NewMediaCount();

    // Each kept path is discarded three times: a file never noted, a file outside the media
    // folder, a noted file in a sub-folder, a directory, and a path that climbs out with "..". All
    // of them must still exist afterwards.
    for (const std::string& keep :
         {cache + "jingle.mp3", dir.str() + "own.mp3", cache + "sub/deep.mp3", cache + "folder.mp3",
          cache + "../own.mp3"}) {
        for (int i = 0; i < 3; ++i) {
            hub->DiscardUnplayable(keep);
        }
        EXPECT_TRUE(fs::exists(keep)) << keep;
    }
    hub->DiscardUnplayable(cache + "bad.mp3");
    EXPECT_FALSE(fs::exists(cache + "bad.mp3"));
    // Fetched again and still bad soon after: it stays, not fetched in a loop.
    dir.Write("KOVAVideo/bad.mp3", "garbage again");
    hub->DiscardUnplayable(cache + "bad.mp3");
    EXPECT_TRUE(fs::exists(cache + "bad.mp3"));
    EXPECT_EQ(hub->NewMediaCount(), before);
}

// A download that came out another size than due goes; the shop's file of
// the same name and another size is never taken for one.
TEST_F(HubTest, AWrongSizedDownloadGoesButNeverAShopFile) {
    auto hub = MakeHub();
    const std::string cache = hub->GetSaveFolder() + "/";
    dir.Write("KOVAVideo/short.mp3", "12345");
    hub->Cache().NoteDownload(cache + "short.mp3");
    dir.Write("KOVAVideo/shop.mp3", "12345");
    // Both files hold 5 bytes where 10 were due. Only the one recorded by NoteDownload is removed;
    // the shop's file of the same size stays.
    hub->Cache().DropIncomplete(200, cache + "short.mp3", 10);
    hub->Cache().DropIncomplete(200, cache + "shop.mp3", 10);
    EXPECT_FALSE(dir.Exists("KOVAVideo/short.mp3"));
    EXPECT_TRUE(dir.Exists("KOVAVideo/shop.mp3"));
}

TEST_F(HubTest, SaveCodeTakesTheLeadingDigitsAsTerminalId) {
    auto hub = MakeHub();
    // The 17 leading digits fit an int64 and become terminalId, and the trailing letters are
    // ignored for the id. The whole text is still saved as Code.
    hub->SaveCode("12345678901234567AB");
    EXPECT_EQ(hub->GetSavedState().terminalId, 12345678901234567LL);
    Json::Value saved = ReadJson("SaveData.ini");
    EXPECT_EQ(saved["Code"].asString(), "12345678901234567AB");
    EXPECT_EQ(saved["terminalId"].asInt64(), 12345678901234567LL);

    // Text that does not start with a digit gives terminalId 0.
    hub->SaveCode("AB12");
    EXPECT_EQ(hub->GetSavedState().terminalId, 0);
}

TEST_F(HubTest, ScreenSelectionText) {
    // A missing selscreen.ini reads as 125. A trailing newline is accepted, and non-numeric or
    // empty text reads as 0.
    EXPECT_EQ(MakeHub()->SelectedScreen(), 125) << "missing file: no screen";
    for (const auto& [text, screen] : std::vector<std::pair<std::string, int>>{
             {"117", 117}, {"117\n", 117}, {"abc", 0}, {"", 0}}) {
        dir.Write("selscreen.ini", text);
        EXPECT_EQ(MakeHub()->SelectedScreen(), screen) << text;
    }
    auto hub = MakeHub();
    // The selection is written as the bare number, with no newline.
    ASSERT_TRUE(hub->WriteScreenSelection(118));
    EXPECT_EQ(dir.Read("selscreen.ini"), "118");
}

// The file already holds other values, so the test shows the legacy store winning: its code and
// shopcode replace the file's, the file is rewritten, and Remove is called exactly once.
TEST_F(HubTest, LegacyStoreIsMovedIntoTheFileFirst) {
    dir.Write("SaveData.ini", R"({"Code":"OLD","shopcode":"S0","planId":3})");
    LegacySavedState old;
    old.code = "NEW";
    old.terminalId = 77;
    old.shopcode = "S1";
    old.lastMusicUpdate = 1700000000123ULL;
    legacy.state = old;

    auto hub = MakeHub();
    EXPECT_EQ(legacy.removed, 1);
    const SavedState s = hub->GetSavedState();
    EXPECT_EQ(s.code, "NEW");
    EXPECT_EQ(s.terminalId, 77);
    EXPECT_EQ(s.shopcode, "S1");
    EXPECT_EQ(ReadJson("SaveData.ini")["Code"].asString(), "NEW");
    // The 64-bit lastMusicUpdate survives the move into the JSON file without losing digits.
    EXPECT_EQ(ReadJson("SaveData.ini")["lastMusicUpdate"].asInt64(), 1700000000123LL);
}

TEST_F(HubTest, RegeditRoundTripThroughTheStatusRecord) {
    auto hub = MakeHub();
    EXPECT_FALSE(hub->IsEnrolled());
    // UpdateStatus lets the caller edit the shared status record in place, and WriteRegedit then
    // persists those fields.
    hub->UpdateStatus([](TerminalStatus& st) {
        st.terminalId = 42;
        st.shopcode = "SHOP";
        st.planId = 7;
        st.lastMusicUpdate = 70;
        st.adplanId = 8;
        st.adUpdateTime = 80;
    });
    ASSERT_TRUE(hub->WriteRegedit());

    // A second hub over the same folder must get everything back through ReadRegedit. The plan ids
    // and times go to the Plan and AdPlan objects, not only into the status record.
    auto reloaded = MakeHub();
    ASSERT_TRUE(reloaded->ReadRegedit());
    EXPECT_TRUE(reloaded->IsEnrolled());
    EXPECT_EQ(reloaded->GetStatus().terminalId, 42);
    EXPECT_EQ(reloaded->GetStatus().shopcode, "SHOP");
    EXPECT_EQ(reloaded->Plan().PlanId(), 7);
    EXPECT_EQ(reloaded->Plan().LastMusicUpdate(), 70);
    EXPECT_EQ(reloaded->AdPlan().AdplanId(), 8);
    EXPECT_EQ(reloaded->AdPlan().AdUpdateTime(), 80);
}

// Several switches here are not plain bools: VolumeGradient's open is 1 and OpenDisruptionPlanList
// is "yes", and both count as on. VolumeGradient has no spacetime, so its seconds take the default
// of 8.
TEST_F(HubTest, SettingsAndServersAreTakenFromTheFiles) {
    dir.Write("Config.ini", R"({"playmode":2,"savemusicsize":2048,"audiooutputdevice":"hw:1",
        "Seamlessaudioswitch":{"open":true,"spacetime":3},"VolumeGradient":{"open":1},
        "SwitchAndGradient":true,"videoWhirl":"90","OpenDisruptionPlanList":"yes",
        "cursongplayendpush":false})");
    dir.Write("Server.ini", R"({"ip":"a","port":1,"statusserverip":"b","statusserverport":2,
        "businessserverip":"c","businessserverport":3,"transformip":"d","transformport":4})");
    // Ver.ini is plain text, and its content is returned unchanged as SoftVersion.
    dir.Write("Ver.ini", "105");
    auto hub = MakeHub();
    EXPECT_EQ(hub->GetStatus().playMode, 2);
    EXPECT_EQ(hub->SaveMusicSizeMb(), 2048);
    EXPECT_EQ(hub->AudioDevice(), "hw:1");
    EXPECT_TRUE(hub->Settings()->seamless.open);
    EXPECT_EQ(hub->Settings()->seamless.seconds, 3);
    EXPECT_TRUE(hub->Settings()->gradient.open);
    EXPECT_EQ(hub->Settings()->gradient.seconds, 8);
    EXPECT_TRUE(hub->Settings()->switchAndGradient);
    EXPECT_EQ(hub->GetStatus().videoWhirl, "90");
    EXPECT_TRUE(hub->Settings()->openDisruptionPlanList);
    EXPECT_FALSE(hub->Push().curSongPlayEndPush);
    EXPECT_EQ(hub->SoftVersion(), "105");
    const ServerAddresses s = hub->GetServers();
    EXPECT_EQ(s.entry.host + s.status.host + s.business.host + s.transform.host, "abcd");
    // Weighting each port by its place checks that every port landed in the right slot: 1*1000 +
    // 2*100 + 3*10 + 4 = 1234.
    EXPECT_EQ(s.entry.port * 1000 + s.status.port * 100 + s.business.port * 10 + s.transform.port,
              1234);

    // Both setters write through to Config.ini at once.
    hub->SetPlayMode(3);
    hub->SetAudioOutputDevice("pulse");
    const Json::Value doc = ReadJson("Config.ini");
    EXPECT_EQ(doc["playmode"].asInt(), 3);
    EXPECT_EQ(doc["audiooutputdevice"].asString(), "pulse");
}

TEST_F(HubTest, EveryDocumentPublishesAWholeRecordAndStartValuesStayOwned) {
    dir.Write("Config.ini", R"({"Seamlessaudioswitch":{"open":true,"spacetime":3},
        "VolumeGradient":{"open":true,"spacetime":6},"SwitchAndGradient":true,"playmode":2,
        "OpenDisruptionPlanList":false})");
    auto hub = MakeHub();
    // Settings hands out a shared record; the test keeps the one from start-up to show that later
    // documents publish a new record instead of changing this one.
    const auto atStart = hub->Settings();
    EXPECT_TRUE(hub->Settings()->gradient.open);

    // The service switches every numbered feature off but the shuffle (48).
    hub->ApplyCustomize("48");
    const auto customized = hub->Settings();
    EXPECT_NE(customized, atStart);
    EXPECT_TRUE(atStart->gradient.open) << "a holder keeps the record it took";
    EXPECT_FALSE(customized->gradient.open);
    // Switching the gradient off keeps its spacetime of 6 in the record.
    EXPECT_EQ(customized->gradient.seconds, 6);
    EXPECT_FALSE(hub->Settings()->seamless.open);
    EXPECT_FALSE(hub->Settings()->gradient.open);
    EXPECT_FALSE(hub->Settings()->switchAndGradient);
    EXPECT_TRUE(hub->Settings()->openDisruptionPlanList) << "followed, not only the fades";

    // A document without the fade keys: the fades are off, as at start.
    hub->UpdateStatus([](TerminalStatus& st) { st.playMode = 3; });
    // WriteConfig with an empty object republishes the record from defaults: fades off, seamless 4
    // seconds, gradient 8 seconds.
    ASSERT_TRUE(hub->WriteConfig(Json::Value(Json::objectValue)));
    EXPECT_FALSE(hub->Settings()->seamless.open);
    EXPECT_EQ(hub->Settings()->seamless.seconds, 4);
    EXPECT_EQ(hub->Settings()->gradient.seconds, 8);
    // playmode in the document only seeds the status at start, so the value set through
    // UpdateStatus survives the new document.
    EXPECT_EQ(hub->GetStatus().playMode, 3) << "the play mode was only seeded";
}

TEST_F(HubTest, GarbageFilesLeaveTheDefaults) {
    // Each text is tried as all three files at once: empty, cut off mid-value, binary bytes with a
    // NUL, fifty thousand nested brackets, an object with every member of the wrong type, and a
    // top-level array.
    const std::string garbage[] = {"",
                                   "{\"playmode\":",
                                   std::string("\x00\xff\xfe{", 4),
                                   std::string(50000, '[') + std::string(50000, ']'),
                                   R"({"playmode":"2","savemusicsize":[1],"Seamlessaudioswitch":5,
                                       "Code":7,"terminalId":"x","ip":{},"port":"80"})",
                                   "[1,2,3]"};
    for (const auto& text : garbage) {
        for (const char* name : {"Config.ini", "SaveData.ini", "Server.ini"}) {
            dir.Write(name, text);
        }
        auto hub = MakeHub();
        // The defaults every garbage case must leave: play mode 1, a 3072 MB cache, seamless off
        // at 4 seconds, terminal id 0, no code and entry port 0.
        EXPECT_EQ(hub->GetStatus().playMode, 1);
        EXPECT_EQ(hub->SaveMusicSizeMb(), 3072);
        EXPECT_FALSE(hub->Settings()->seamless.open);
        EXPECT_EQ(hub->Settings()->seamless.seconds, 4);
        EXPECT_EQ(hub->GetSavedState().terminalId, 0);
        EXPECT_TRUE(hub->GetSavedState().code.empty());
        EXPECT_EQ(hub->GetServers().entry.port, 0);
        hub->ApplyCustomize("1");  // must not throw on a non-object document
    }
}

TEST_F(HubTest, SharedValuesSurviveConcurrentUse) {
    dir.Write("Config.ini", "{}");
    auto hub = MakeHub();
    std::vector<std::thread> threads;
    // Four threads, 50 rounds each, mix writes to Config.ini and SaveData.ini, reads of the config
    // and settings, and status edits, so that every shared value is used at the same time.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                hub->SetPlayMode(1 + (i + t) % 3);
                (void)hub->GetConfig();
                (void)hub->Settings()->playMode;
                hub->UpdateStatus([&](TerminalStatus& st) { st.shopname = std::to_string(i); });
                hub->SaveCode(std::to_string(t * 100 + i));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    // After the race the settings record still matches the last config document, and the saved
    // file's Code matches the in-memory state: no write leaves half of one and half of another.
    EXPECT_EQ(hub->Settings()->playMode, hub->GetConfig()["playmode"].asInt())
        << "the record is the last document's";
    Json::Value saved = ReadJson("SaveData.ini");
    EXPECT_EQ(saved["Code"].asString(), hub->GetSavedState().code) << "last write wins whole";
}

}  // namespace
}  // namespace kova

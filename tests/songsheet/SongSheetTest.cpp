/*
 * Exercises CSongSheet in two parts. First it checks how a cover URL becomes a cached file name
 * and how sheet and song records are read from JSON. Then, against the cloud simulator, it checks
 * loading sheets and covers, keeping held data when a request fails, tying songs to the open
 * sheet, taking a requested song once and reporting its play, and installing the sheet into every
 * schedule with PlayAll. The SongSheetSim fixture serves media from a temporary folder, points a
 * hub at the simulator's port and writes the enrolment before the hub reads its registration. Only
 * after that does it build the CSongSheet from the hub's schedule host and plan. Some tests race a
 * slowed reply against a change of type or sheet on another thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "../core/SimHub.h"
#include "CloudSimHarness.h"
#include "TestSupport.h"
#include "base/Json.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/schedule/CPlan.h"
#include "terminal/schedule/CSongSheet.h"

namespace kova {
namespace {

TEST(CoverFileName, PlainFileInTheCoverFolderOrNone) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"http://h/media/cover301.jpg", "301_cover301.jpg"},
        {"http://h/c/a%20b+c.png", "301_a b c.png"},
        {"http://h/c/%E5%B0%81.jpg", "301_\xE5\xB0\x81.jpg"},
        {"http://h/c/x.jpg?size=2", "301_x.jpg?size=2"},
        {"http://h/media/", ""},  // ends in "/": default cover
        {"http://h/media/..", ""},
        {"http://h/media/%2e%2E", ""},
        {"http://h/media/.", ""},
        {"http://h/a%2F..%2F..%2Fetc%2Fpasswd", "301_passwd"},  // only the last segment
        {"http://h/a%00b.jpg", ""},
        {"cover.jpg", ""},
        {"", ""},
    };
    // A name is the sheet id, an underscore and the URL's last path segment, with percent escapes
    // and plus signs decoded, so a%20b+c.png becomes a b c.png. Escaped slashes are decoded before
    // the segment is cut, so only passwd remains. A query is kept verbatim. Empty, dot and dot-dot
    // segments, a NUL byte, or text that is no URL give an empty name, which means the default
    // cover.
    for (const auto& c : cases) {
        EXPECT_EQ(CSongSheet::CoverFileName(301, c.url), c.name) << c.url;
    }
    // A negative id keeps its sign in the name.
    EXPECT_EQ(CSongSheet::CoverFileName(-7, "http://h/c.jpg"), "-7_c.jpg");
}

TEST(SongSheetRecords, KeysPresentAreReadOthersKeepDefaults) {
    Json::Value data;
    ASSERT_TRUE(ParseJson(R"([
        {"id": 301, "name": "A", "coverurl": "http://h/a.jpg", "total": "12",
         "description": "d", "issuetime": "2024-01-01"},
        "not an object", 5, null,
        {"id": "302", "name": 7, "total": 3},
        {"total": "x9"}
    ])",
                          data));
    // Only object entries become records, so three of the six items are kept. A total given as
    // numeric text is read as a number, but an id given as text is not. Values of the wrong kind,
    // such as a numeric name or the text x9, leave the field at its default.
    const auto sheets = ParseSongSheets(data);
    ASSERT_EQ(sheets.size(), 3U);
    EXPECT_EQ(sheets[0].id, 301);
    EXPECT_EQ(sheets[0].name, "A");
    EXPECT_EQ(sheets[0].coverUrl, "http://h/a.jpg");
    EXPECT_EQ(sheets[0].total, 12);
    EXPECT_EQ(sheets[0].description, "d");
    EXPECT_EQ(sheets[0].issueTime, "2024-01-01");
    EXPECT_EQ(sheets[1].id, 0);  // a text id is no id
    EXPECT_EQ(sheets[1].name, "");
    EXPECT_EQ(sheets[1].total, 3);
    EXPECT_EQ(sheets[2].total, 0);

    ASSERT_TRUE(ParseJson(R"([{"id": 7001, "name": "S", "url": "http://h/s.mp3"}, [], {}])", data));
    // An empty array entry is skipped, while an empty object still yields a song with id 0. Input
    // that is not an array yields no songs.
    const auto songs = ParseSongs(data);
    ASSERT_EQ(songs.size(), 2U);
    EXPECT_EQ(songs[0].id, 7001);
    EXPECT_EQ(songs[0].url, "http://h/s.mp3");
    EXPECT_EQ(songs[1].id, 0);
    EXPECT_TRUE(ParseSongs(Json::Value("text")).empty());

    // ToMusicInfo carries the id, name and URL over into the plan's music record.
    const STMusicInfo m = ToMusicInfo(songs[0]);
    EXPECT_EQ(m.id, 7001U);
    EXPECT_EQ(m.musicName, "S");
    EXPECT_EQ(m.musicUrl, "http://h/s.mp3");
}

// Without a hub, every load and play call fails or finds nothing, a requested song is never
// picked, and no report becomes pending.
TEST(SongSheetUnbound, FailsWithoutAHub) {
    CSongSheet sheet;
    EXPECT_FALSE(sheet.LoadSongSheet());
    EXPECT_FALSE(sheet.LoadSong());
    sheet.RequestSong(5);
    EXPECT_FALSE(sheet.GetPlayItem(1, 100).Found());
    EXPECT_FALSE(sheet.PlayAll());
    EXPECT_FALSE(sheet.PlayReports().Get().pending);
}

// A hub on the simulator with media for the default world's sheets and songs.
class SongSheetSim : public ::testing::Test {
  protected:
    // The order matters: the simulator needs the media folder, the hub needs the simulator's port,
    // and the enrolment is written before the hub reads its registration.
    SongSheetSim() {
        for (const char* name : {"cover301.jpg", "cover302.jpg", "song1.mp3", "song3.mp3"}) {
            media.Write(name, std::string("data of ") + name);
        }
        test::CloudSimOptions o;
        o.mediaDir = media.str();
        sim = std::make_unique<test::CloudSim>(o);
        hub = test::MakeSimHub(dir, sim->port(), &target);
        test::WriteEnrolled(dir);
        hub->ReadRegedit();
        sheet = std::make_unique<CSongSheet>(hub->ScheduleHost(), hub->Plan());
    }
    std::string Cover(const std::string& name) const { return sheet->CoverFolder() + "/" + name; }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
    std::vector<int64_t> SheetIds() const {
        std::vector<int64_t> ids;
        for (const auto& s : sheet->GetSheets()) {
            ids.push_back(s.id);
        }
        return ids;
    }
    std::vector<int64_t> SongIds() const {
        std::vector<int64_t> ids;
        for (const auto& s : sheet->GetSongs()) {
            ids.push_back(s.id);
        }
        return ids;
    }
    // Opens sheet 301 and loads its songs.
    void LoadSheet301() {
        sheet->OpenSheet(301, "");
        // On failure this ASSERT only ends the helper; the calling test carries on.
        ASSERT_TRUE(sheet->LoadSong());
    }

    // Members are destroyed in reverse order, so the sheet goes before the hub it was built from,
    // and the simulator goes before the folders.
    test::TempDir media;
    test::TempDir dir;
    test::RecordingTarget target;
    std::unique_ptr<test::CloudSim> sim;
    std::unique_ptr<CKOVAData> hub;
    std::unique_ptr<CSongSheet> sheet;
};

TEST_F(SongSheetSim, LoadsSheetsOfTheTypeAndCachesCoversOnce) {
    ASSERT_TRUE(sim->running());
    // kRecommended is sent as type 5, and a single page of up to 10000 sheets is requested.
    sheet->SetSheetType(CSongSheet::kRecommended);
    ASSERT_TRUE(sheet->LoadSongSheet());
    const auto req = sim->Requests("/api/songshee/list");
    ASSERT_EQ(req.size(), 1U);
    EXPECT_EQ(req[0].form["terminalId"].asString(), "100001");
    EXPECT_EQ(req[0].form["type"].asString(), "5");
    EXPECT_EQ(req[0].form["pageNo"].asString(), "1");
    EXPECT_EQ(req[0].form["pageSize"].asString(), "10000");

    const auto sheets = sheet->GetSheets();
    ASSERT_EQ(sheets.size(), 1U);
    EXPECT_EQ(sheets[0].id, 301);
    EXPECT_EQ(sheets[0].name, "Recommended");
    EXPECT_EQ(sheets[0].total, 2);
    EXPECT_EQ(sheets[0].issueTime, "2024-01-01");
    // Covers are stored in the hub folder's CoverFile directory under the id-prefixed name.
    EXPECT_EQ(sheets[0].coverPath, Cover("301_cover301.jpg"));
    EXPECT_EQ(dir.Read("CoverFile/301_cover301.jpg"), "data of cover301.jpg");

    // Cached covers are not fetched again; the other type adds its own.
    sheet->SetSheetType(CSongSheet::kOnDemand);
    ASSERT_TRUE(sheet->LoadSongSheet());
    sheet->SetSheetType(CSongSheet::kRecommended);
    ASSERT_TRUE(sheet->LoadSongSheet());
    EXPECT_EQ(sim->Requests("/media/cover301.jpg").size(), 1U);
    EXPECT_EQ(sim->Requests("/media/cover302.jpg").size(), 1U);
    EXPECT_TRUE(dir.Exists("CoverFile/302_cover302.jpg"));
}

TEST_F(SongSheetSim, CoversThatCannotBeCachedLeaveNoFile) {
    Json::Value sheets;
    // Sheet 1's URL has no file name, sheet 2's cover does not exist, sheet 3's transfer is cut by
    // the fault below, and sheet 4 names an ftp URL.
    ASSERT_TRUE(ParseJson(R"([
        {"id": 1, "coverurl": "{base}/media/"},
        {"id": 2, "coverurl": "{base}/media/missing.jpg"},
        {"id": 3, "coverurl": "{base}/media/cover301.jpg"},
        {"id": 4, "coverurl": "ftp://h/x.jpg"}
    ])",
                          sheets));
    ASSERT_TRUE(sim->Set("songsheets/5", sheets));
    test::CloudSimFault cut;
    cut.cutAfter = 3;
    ASSERT_TRUE(sim->SetFault("/media/cover301.jpg", cut));
    // Cover failures do not fail the list load.
    ASSERT_TRUE(sheet->LoadSongSheet());
    const auto got = sheet->GetSheets();
    ASSERT_EQ(got.size(), 4U);
    EXPECT_EQ(got[0].coverPath, "");  // default cover
    // A failed fetch still gives the sheet its cover path, but the folder stays empty, with no
    // partial file left from the cut transfer.
    EXPECT_EQ(got[1].coverPath, Cover("2_missing.jpg"));
    EXPECT_EQ(got[2].coverPath, Cover("3_cover301.jpg"));
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(sheet->CoverFolder())) {
        files.push_back(e.path().filename().string());
    }
    EXPECT_TRUE(files.empty()) << files.front();

    // A cut transfer is fetched again at the next load.
    ASSERT_TRUE(sim->ClearFaults());
    // Nothing was cached, so the cover is fetched again and now arrives whole.
    ASSERT_TRUE(sheet->LoadSongSheet());
    EXPECT_EQ(dir.Read("CoverFile/3_cover301.jpg"), "data of cover301.jpg");
}

TEST_F(SongSheetSim, FailedRequestsKeepTheSheetsHeld) {
    ASSERT_TRUE(sheet->LoadSongSheet());
    ASSERT_EQ(SheetIds(), std::vector<int64_t>{301});
    // The list is emptied on the simulator first, so any load that wrongly succeeded would show up
    // as an empty list.
    ASSERT_TRUE(sim->Set("songsheets/5", Json::Value(Json::arrayValue)));

    struct Case {
        const char* what;
        test::CloudSimFault fault;
        bool refusal;
    };
    test::CloudSimFault malformed;
    malformed.malformedJson = true;
    test::CloudSimFault status500;
    status500.status = 500;
    test::CloudSimFault dropped;
    dropped.refuse = true;
    const Case cases[] = {{"refusal", {}, true},
                          {"malformed", malformed, false},
                          {"status 500", status500, false},
                          {"dropped", dropped, false}};
    // Tries a refusal reply, unparseable JSON, status 500 and a dropped connection in turn. Each
    // must fail the load and keep sheet 301.
    for (const Case& c : cases) {
        Json::Value refusals(Json::objectValue);
        if (c.refusal) {
            refusals["/api/songshee/list"] = "no sheets for you";
        }
        ASSERT_TRUE(sim->Set("refusals", refusals));
        ASSERT_TRUE(sim->SetFault("/api/songshee/list", c.fault));
        EXPECT_FALSE(sheet->LoadSongSheet()) << c.what;
        EXPECT_EQ(SheetIds(), std::vector<int64_t>{301}) << c.what;
        ASSERT_TRUE(sim->ClearFaults());
    }
    // A good reply replaces them, also with nothing.
    ASSERT_TRUE(sim->Remove("refusals"));
    EXPECT_TRUE(sheet->LoadSongSheet());
    EXPECT_TRUE(SheetIds().empty());

    // A reply for the type the operator turned away from is dropped.
    ASSERT_TRUE(sim->Set("songsheets/5", sim->World()["songsheets"]["2"]));
    test::CloudSimFault slow;
    slow.delayMs = 1500;
    ASSERT_TRUE(sim->SetFault("/api/songshee/list", slow));
    // The reply is delayed 1500 ms, and the type changes to on-demand 300 ms in. When the reply
    // arrives it belongs to the old type, so it is dropped and the load reports failure.
    std::thread loader([&] { EXPECT_FALSE(sheet->LoadSongSheet()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the request is out
    sheet->SetSheetType(CSongSheet::kOnDemand);
    loader.join();
    EXPECT_TRUE(SheetIds().empty());
    ASSERT_TRUE(sim->ClearFaults());
    // Back to kRecommended for the rest of the test.
    sheet->SetSheetType(CSongSheet::kRecommended);

    // A hub pointed at port 1 does not reach the simulator, so both loads fail.
    auto dead = test::MakeSimHub(dir, 1, &target);
    CSongSheet offline(dead->ScheduleHost(), dead->Plan());
    EXPECT_FALSE(offline.LoadSongSheet());
    EXPECT_FALSE(offline.LoadSong());
}

TEST_F(SongSheetSim, SongsBelongToTheOpenSheet) {
    LoadSheet301();
    const auto req = sim->Requests("/api/songshee/songlist");
    ASSERT_EQ(req.size(), 1U);
    // The open sheet's id is sent with the same 10000 page size.
    EXPECT_EQ(req[0].form["id"].asString(), "301");
    EXPECT_EQ(req[0].form["pageSize"].asString(), "10000");
    EXPECT_EQ(SongIds(), (std::vector<int64_t>{7001, 7003}));
    EXPECT_EQ(sheet->GetSongs()[0].name, "Morning Song");

    // Reopening the same sheet keeps them; another sheet drops them, also
    // when its own songs cannot be fetched.
    sheet->OpenSheet(301, "cover");
    EXPECT_EQ(SongIds().size(), 2U);
    // OpenSheetCover returns the cover passed to the last OpenSheet.
    EXPECT_EQ(sheet->OpenSheetCover(), "cover");
    test::CloudSimFault down;
    down.status = 503;
    ASSERT_TRUE(sim->SetFault("/api/songshee/songlist", down));
    sheet->OpenSheet(302, "");
    EXPECT_FALSE(sheet->LoadSong());
    EXPECT_TRUE(SongIds().empty());
    ASSERT_TRUE(sim->ClearFaults());

    // Ids beyond 32 bits go out whole.
    ASSERT_TRUE(sim->Set("songlists/5000000001", sim->World()["songlists"]["302"]));
    sheet->OpenSheet(5000000001, "");
    ASSERT_TRUE(sheet->LoadSong());
    EXPECT_EQ(SongIds(), std::vector<int64_t>{7002});

    // A reply for a sheet that is no longer open is dropped.
    LoadSheet301();
    // The 300 ms delay lets OpenSheet(302) run while sheet 301's song request is still out. The
    // loop also passes when no songs were kept.
    test::CloudSimFault slow;
    slow.delayMs = 300;
    ASSERT_TRUE(sim->SetFault("/api/songshee/songlist", slow));
    std::thread loader([&] { sheet->LoadSong(); });
    sheet->OpenSheet(302, "");
    loader.join();
    for (const int64_t id : SongIds()) {
        EXPECT_EQ(id, 7002);  // never a song of sheet 301
    }
}

TEST_F(SongSheetSim, RequestedSongIsTakenOnceAndReported) {
    LoadSheet301();
    // GetPlayItem takes the terminal id and the current time in seconds.
    EXPECT_FALSE(sheet->GetPlayItem(100001, 1000).Found());  // nothing asked

    // Not cached: played from its URL, queued without priority, reported online.
    sheet->RequestSong(7001);
    // This call consumes the request: RequestedSong reads 0 afterwards, and the next call at 1001
    // finds nothing.
    SongSheetPick pick = sheet->GetPlayItem(100001, 1000);
    EXPECT_EQ(pick.url, sim->MediaUrl("song1.mp3"));
    EXPECT_EQ(pick.path, "");
    EXPECT_EQ(pick.id, 7001);
    EXPECT_EQ(pick.name, "Morning Song");
    EXPECT_EQ(sheet->RequestedSong(), 0);
    EXPECT_FALSE(sheet->GetPlayItem(100001, 1001).Found());
    // Playing from the URL also queues the song for download, without priority.
    const auto queued = hub->QueueSnapshot();
    ASSERT_EQ(queued.size(), 1U);
    EXPECT_EQ(queued[0].url, sim->MediaUrl("song1.mp3"));
    EXPECT_FALSE(queued[0].priority);
    // Filed once the song plays.
    EXPECT_FALSE(sheet->PlayReports().Get().pending);
    // Confirm accepts only the id just picked, and 7002 is not that id.
    EXPECT_FALSE(sheet->PlayReports().Confirm(7002, 1000));
    EXPECT_TRUE(sheet->PlayReports().Confirm(7001, 1000));
    PlayReport r = sheet->PlayReports().Get();
    EXPECT_TRUE(r.pending);
    EXPECT_EQ(r.dataId, 7001);
    EXPECT_EQ(r.terminalId, 100001);
    EXPECT_EQ(r.playType, CSongSheet::kReportPlayType);
    EXPECT_EQ(r.dataType, CSongSheet::kReportDataType);
    EXPECT_TRUE(r.playOnline);
    EXPECT_EQ(r.lastReportTime, 1000);

    // Once downloaded it plays from the cache; within 10 s it is not reported.
    hub->DownloadStep();
    sheet->RequestSong(7001);
    pick = sheet->GetPlayItem(100001, 1005);
    sheet->PlayReports().Confirm(pick.id, 1005);
    EXPECT_EQ(pick.url, "");
    // The cached copy lies in the hub's save folder under the URL's file name.
    EXPECT_EQ(pick.path, hub->GetSaveFolder() + "/song1.mp3");
    EXPECT_EQ(sheet->PlayReports().Get().lastReportTime, 1000);
    sheet->RequestSong(7001);
    sheet->PlayReports().Confirm(sheet->GetPlayItem(100001, 1011).id, 1011);
    r = sheet->PlayReports().Get();
    // 1011 is 11 s after the report at 1000, so a new report is filed, and this time from the
    // cache rather than online.
    EXPECT_EQ(r.lastReportTime, 1011);
    EXPECT_FALSE(r.playOnline);

    // A song that is not in the open sheet yields nothing and is forgotten.
    sheet->RequestSong(7002);
    EXPECT_FALSE(sheet->GetPlayItem(100001, 1100).Found());
    EXPECT_EQ(sheet->RequestedSong(), 0);
}

TEST_F(SongSheetSim, PlayAllGivesEverySchedulesTheSheet) {
    // Two schedules each start with the same old song, id 1.
    STPlanModel model;
    model.scheIds = {"1", "2"};
    STMusicInfo old;
    old.id = 1;
    old.musicUrl = "http://h/old.mp3";
    model.scheduleLists["1"] = {old};
    model.scheduleLists["2"] = {old};
    hub->Plan().SetstPlanPlay(model, false);

    // Without songs the request waits.
    EXPECT_FALSE(sheet->PlayAll());
    EXPECT_TRUE(sheet->PlayAllPending());
    // The old plan stays installed while the request waits.
    EXPECT_EQ(hub->Plan().Model()->scheduleLists.at("1")[0].id, 1U);

    LoadSheet301();
    // Once songs are loaded, PlayAll succeeds, clears the pending mark and puts the sheet's songs,
    // in sheet order, into every schedule.
    EXPECT_TRUE(sheet->PlayAll());
    EXPECT_FALSE(sheet->PlayAllPending());
    const auto installed = hub->Plan().Model();
    ASSERT_EQ(installed->scheduleLists.size(), 2U);
    for (const auto& [id, list] : installed->scheduleLists) {
        ASSERT_EQ(list.size(), 2U) << id;
        EXPECT_EQ(list[0].id, 7001U);
        EXPECT_EQ(list[0].musicUrl, sim->MediaUrl("song1.mp3"));
        EXPECT_EQ(list[1].id, 7003U);
        EXPECT_EQ(list[1].musicName, "Afternoon Song");
    }
}

}  // namespace
}  // namespace kova

/*
 * Tests for the hub's media download queue and MediaCache. They cover which URLs are accepted and
 * how duplicates are dropped, the order in which entries are picked, the worker's blocking wait,
 * how a URL maps to a cache file, which cached files count as whole, size checks and caps on
 * downloaded bodies, resuming a cut download from its partial file, the restart request after many
 * attempts, and the download time window. QueueTest builds one hub with fast HTTP settings over a
 * temporary folder. DownloadStep takes one entry through the whole pick, check and fetch path.
 * Tests that need real bytes serve files from a CloudSim media folder.
 */
#include <gtest/gtest.h>

#include <glog/logging.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "CloudSimHarness.h"
#include "SimHub.h"
#include "TestSupport.h"
#include "terminal/core/CKOVAData.h"
#include "terminal/core/MediaCache.h"
#include "terminal/model/Messages.h"

namespace kova {
namespace {

class QueueTest : public ::testing::Test {
  protected:
    QueueTest() {
        HubEnvironment env;
        env.appDir = dir.str();
        env.http = test::FastHttp();
        hub = std::make_unique<CKOVAData>(env);
        hub->SetMessageTarget(&target);
    }
    std::vector<std::string> QueuedUrls() const {
        std::vector<std::string> urls;
        for (const auto& e : hub->QueueSnapshot()) {
            urls.push_back(e.url);
        }
        return urls;
    }
    std::string Folder() const { return hub->GetSaveFolder() + "/"; }

    test::TempDir dir;
    test::RecordingTarget target;
    std::unique_ptr<CKOVAData> hub;
};

// Entries are kept once per exact URL text: a repeat with another name or priority is dropped,
// while "%61" is different text and is kept. The web page and the URL with an encoded backquote
// are refused, and a picture extension counts in any case.
TEST_F(QueueTest, OneEntryPerUrlAndOnlyMediaOrPictures) {
    hub->AddDownLoadMusic("http://h/a.mp3", "a", false);
    hub->AddDownLoadMusic("http://h/a.mp3", "a again", true);
    hub->AddDownLoadMusic("http://h/%61.mp3", "same file, other text", false);
    hub->AddDownLoadMusic("http://h/page.html", "web page", false);
    hub->AddDownLoadMusic("http://h/x%60y.mp3", "backquote", false);
    hub->AddDownLoadMusic("http://h/p.PNG", "picture", false);
    EXPECT_EQ(QueuedUrls(),
              (std::vector<std::string>{"http://h/a.mp3", "http://h/%61.mp3", "http://h/p.PNG"}));
}

// A location that climbs with ".." is cached under its last segment, and said.
TEST_F(QueueTest, ClimbingLocationsAreQueuedWithALine) {
    // Collects every glog line under a mutex for as long as it exists, because log lines may be
    // written from threads other than the test's.
    struct Lines final : google::LogSink {
        Lines() { google::AddLogSink(this); }
        ~Lines() override { google::RemoveLogSink(this); }
        Lines(const Lines&) = delete;
        Lines& operator=(const Lines&) = delete;
        void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
                  const char* message, size_t length) override {
            const std::lock_guard<std::mutex> lock(mutex);
            text.append(message, length).append("\n");
        }
        std::mutex mutex;
        std::string text;
    } lines;
    // An encoded "../" in the path and a climbing query both reduce to their last segment. They
    // are still queued, with a log line naming the file they are cached as.
    hub->AddDownLoadMusic("http://h/media/..%2F..%2Fx.mp3", "", false);
    hub->AddDownLoadMusic("http://h/media/y.mp3?f=/../../y.mp3", "", false);
    hub->AddDownLoadMusic("http://h/media/plain.mp3", "", false);
    EXPECT_EQ(QueuedUrls().size(), 3U);
    // The sink's text is read under its own lock.
    const std::lock_guard<std::mutex> lock(lines.mutex);
    EXPECT_NE(lines.text.find("climbs with \"..\", cached as \"x.mp3\""), std::string::npos)
        << lines.text;
    EXPECT_NE(lines.text.find("cached as \"y.mp3\""), std::string::npos);
    EXPECT_EQ(lines.text.find("plain.mp3"), std::string::npos);
}

// Priority entries come before the rest, the oldest first. PickDownLoad leaves the entry in the
// queue, so each pick here is followed by RemoveDownLoad.
TEST_F(QueueTest, OldestPriorityEntryFirst) {
    for (int i = 0; i < 10; ++i) {
        hub->AddDownLoadMusic("http://h/song" + std::to_string(i) + ".mp3", "", false);
    }
    hub->AddDownLoadMusic("http://h/ad1.mp3", "", true);
    hub->AddDownLoadMusic("http://h/ad2.mp3", "", true);
    EXPECT_EQ(hub->PickDownLoad()->url, "http://h/ad1.mp3");
    // Counts all twelve entries present at the pick, not only the priority ones.
    EXPECT_EQ(hub->QueueSizeAtLastPick(), 12);
    hub->RemoveDownLoad("http://h/ad1.mp3");
    EXPECT_EQ(hub->PickDownLoad()->url, "http://h/ad2.mp3");
    hub->RemoveDownLoad("http://h/ad2.mp3");
    EXPECT_EQ(hub->PickDownLoad()->url, "http://h/song0.mp3");
}

// The download worker sleeps on an empty queue until an entry or a stop comes.
TEST_F(QueueTest, WaitingWorkerWakesForAnEntryAndForAStop) {
    std::atomic<bool> stop{false};
    std::atomic<int> woken{0};
    std::thread worker([&] {
        // Blocks while the queue is empty and returns once an entry exists or the predicate
        // reports a stop.
        hub->WaitForDownLoad([&] { return stop.load(); });
        ++woken;
        hub->RemoveDownLoad("http://h/a.mp3");
        hub->WaitForDownLoad([&] { return stop.load(); });
        ++woken;
    });
    // Gives the worker time to reach the wait, so a return without an entry would show up as woken
    // above 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken, 0);
    hub->AddDownLoadMusic("http://h/a.mp3", "a", false);
    EXPECT_TRUE(test::WaitUntil([&] { return woken == 1; }, 5000));
    // By now the worker has removed the only entry, so this second pause shows that the new wait
    // really blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(woken, 1) << "an empty queue is not polled";
    stop = true;
    // Setting stop alone is not enough: the waiter must be woken so that it checks the predicate
    // again.
    hub->WakeDownLoadWaiter();
    worker.join();
    EXPECT_EQ(woken, 2);
}

TEST_F(QueueTest, CachePathOfAUrl) {
    struct Case {
        std::string url;
        std::string path;  // relative to the media folder unless absolute
        bool isLocal;
    } cases[] = {
        {"http://h/media/a%20b+c.mp3", "a b c.mp3", false},
        {"http://h/m/%E6%AD%8C.mp3", "\xE6\xAD\x8C.mp3", false},
        {"http://h/media/", "", false},
        {"http://h/media/..", "", false},
        {"http://h/media/%2e%2e", "", false},
        {"http://h/a/%2E", "", false},
        {"http://h/a%2F..%2F..%2Fetc%2Fpasswd", "passwd", false},  // only the last segment
        {"http://h/a%00b.mp3", "", false},
        {"/songs/a.mp3", "/songs/a.mp3", true},
        {"a.mp3", "", true},
    };
    for (const auto& c : cases) {
        // Starting isLocal at the opposite of the expected value proves that LocalPathForUrl
        // always sets it.
        bool isLocal = !c.isLocal;
        const std::string path = hub->LocalPathForUrl(c.url, isLocal);
        // Empty and absolute expectations are compared as they stand; any other expectation is
        // relative to the media folder.
        const std::string want =
            c.path.empty() || c.path.front() == '/' ? c.path : Folder() + c.path;
        EXPECT_EQ(path, want) << c.url;
        EXPECT_EQ(isLocal, c.isLocal) << c.url;
    }
    // Host and directories play no part, so two servers' s.mp3 share one cache file.
    bool isLocal = false;
    EXPECT_EQ(hub->LocalPathForUrl("http://a/x/s.mp3", isLocal),
              hub->LocalPathForUrl("http://b/y/s.mp3", isLocal))
        << "same last segment, one cache file";
}

TEST_F(QueueTest, EntriesWithNothingToFetchLeaveTheQueue) {
    dir.Write("KOVAVideo/have.mp3", "x");
    hub->AddDownLoadMusic("http://h/have.mp3", "", false);
    hub->AddDownLoadMusic("/local/file.mp3", "", false);
    hub->AddDownLoadMusic("http://h/dir/", "", false);  // not media: never queued
    hub->AddDownLoadMusic("http://h/b.mp3", "", false);
    // Two steps clear the cached have.mp3 and the local path from the front of the queue without
    // contacting anything; b.mp3 stays queued.
    hub->DownloadStep();
    hub->DownloadStep();
    EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"http://h/b.mp3"}));
    EXPECT_EQ(hub->DownloadAttempts(), 0) << "skipped entries are no download attempt";

    // Neither a cached file nor a local path is queued, so only b.mp3 remains.
    hub->RequestDownloadIfMissing("http://h/have.mp3", "", false);
    hub->RequestDownloadIfMissing("/local/x.mp3", "", false);
    EXPECT_EQ(hub->QueueLength(), 1U);
}

// A file at the cache path counts only when it is whole: an empty file or a
// folder is fetched, and so is a file of another size than the service names.
TEST_F(QueueTest, OnlyAWholeCachedFileIsSkipped) {
    dir.Write("KOVAVideo/empty.mp3", "");
    std::filesystem::create_directories(dir.path() / "KOVAVideo/folder.mp3");
    dir.Write("KOVAVideo/short.mp3", "abc");
    dir.Write("KOVAVideo/whole.mp3", "abcd");
    for (const char* name : {"empty", "folder", "short", "whole"}) {
        // The last argument is the size the service names, 4 bytes. An empty file, a directory and
        // a 3-byte file are queued again; the 4-byte file counts as cached.
        hub->RequestDownloadIfMissing(std::string("http://h/") + name + ".mp3", "", false, true, 4);
    }
    EXPECT_EQ(QueuedUrls(), (std::vector<std::string>{"http://h/empty.mp3", "http://h/folder.mp3",
                                                      "http://h/short.mp3"}));
    for (const std::string& url : QueuedUrls()) {
        hub->RemoveDownLoad(url);
    }
    // Port 1 refuses at once. The priority entry is tried first and fails, then the whole cached
    // file is dropped without a request, so one attempt is counted.
    hub->AddDownLoadMusic("http://127.0.0.1:1/whole.mp3", "", false, 4);
    hub->AddDownLoadMusic("http://127.0.0.1:1/short.mp3", "", true, 4);
    hub->DownloadStep();  // short.mp3 first: priority
    hub->DownloadStep();  // whole.mp3: cached, dropped without a download
    EXPECT_EQ(hub->DownloadAttempts(), 1);
}

// A 200 reply with an empty body, or with another size than the service
// named, is no download: nothing is left that would count as cached.
TEST_F(QueueTest, AnEmptyOrWrongSizedDownloadIsNotKept) {
    test::TempDir media;
    media.Write("empty.mp3", "");
    media.Write("song.mp3", "12345");
    test::CloudSimOptions opts;
    opts.mediaDir = media.path().string();
    test::CloudSim sim(opts);
    ASSERT_TRUE(sim.running());
    struct Case {
        const char* name;
        uint64_t fileSize;
        bool kept;
    } cases[] = {{"empty.mp3", 0, false}, {"song.mp3", 9, false}, {"song.mp3", 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.fileSize));
        // Removes what the previous case left, so each case starts without a cached file.
        std::filesystem::remove(Folder() + c.name);
        hub->AddDownLoadMusic(sim.MediaUrl(c.name), "", false, c.fileSize);
        hub->DownloadStep();
        EXPECT_EQ(std::filesystem::exists(Folder() + c.name), c.kept);
        hub->RequestDownloadIfMissing(sim.MediaUrl(c.name), "", false, true, c.fileSize);
        EXPECT_EQ(hub->QueueLength(), c.kept ? 0U : 1U) << "asked for again";
        hub->RemoveDownLoad(sim.MediaUrl(c.name));
    }
}

// A service whose size is simply wrong must not make the terminal fetch the
// same file for ever: the second whole download of one length is kept.
TEST_F(QueueTest, AWrongSizeFromTheServiceIsKeptAfterTwoWholeDownloadsOfOneLength) {
    test::TempDir media;
    media.Write("song.mp3", "12345");
    test::CloudSimOptions opts;
    opts.mediaDir = media.path().string();
    test::CloudSim sim(opts);
    ASSERT_TRUE(sim.running());
    const std::string url = sim.MediaUrl("song.mp3");
    // The service names 9 bytes but serves 5. Round one discards the body, round two gets the same
    // 5 bytes again and keeps them, and round three finds the file cached, so only two requests
    // reach the service.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        hub->RequestDownloadIfMissing(url, "", false, true, 9);
        hub->DownloadStep();
    }
    EXPECT_EQ(sim.Requests("/media/song.mp3").size(), 2U) << "fetched twice, then kept";
    EXPECT_EQ(dir.Read("KOVAVideo/song.mp3"), "12345");
    EXPECT_EQ(hub->QueueLength(), 0U);

    // The file changes at the service: a new length is not the one agreed on.
    media.Write("song.mp3", "1234567");
    std::filesystem::remove(Folder() + "song.mp3");
    hub->RequestDownloadIfMissing(url, "", false, true, 9);
    hub->DownloadStep();
    // The length agreed on was 5, so a first 7-byte download of the changed file is discarded
    // again.
    EXPECT_FALSE(std::filesystem::exists(Folder() + "song.mp3")) << "a first download of 7 bytes";
}

TEST_F(QueueTest, The2001stAttemptAsksForARestart) {
    // Port 1 refuses at once, so each attempt is cheap.
    const std::string url = "http://127.0.0.1:1/x.mp3";
    // 2000 failing attempts pass without a restart; the next attempt brings the count to 2001 and
    // posts one kRestart.
    for (int i = 0; i < 2000; ++i) {
        hub->AddDownLoadMusic(url, "", false);
        hub->DownloadStep();
    }
    EXPECT_TRUE(target.WithId(msg::kRestart).empty());
    hub->AddDownLoadMusic(url, "", false);
    hub->DownloadStep();
    EXPECT_EQ(target.WithId(msg::kRestart).size(), 1U);
    EXPECT_EQ(hub->DownloadAttempts(), 2001);
}

// A fixed seed of 7 gives the same bytes on every run, so the downloaded copy can be compared
// exactly.
std::string RandomBytes(size_t n) {
    std::mt19937 gen(7);
    std::string s(n, '\0');
    for (auto& c : s) {
        c = static_cast<char>(gen());
    }
    return s;
}

TEST_F(QueueTest, RealDownloadLandsInTheMediaFolderAndResumes) {
    test::TempDir media;
    const std::string content = RandomBytes(300000);
    media.Write("song.mp3", content);
    test::CloudSimOptions opts;
    opts.mediaDir = media.path().string();
    test::CloudSim sim(opts);
    ASSERT_TRUE(sim.running());

    // The first request is cut after 100000 bytes and the later ones are served whole.
    test::CloudSimFault cut;
    cut.cutAfter = 100000;
    cut.times = 1;
    ASSERT_TRUE(sim.SetFault("/media/song.mp3", cut));
    hub->AddDownLoadMusic(sim.MediaUrl("song.mp3"), "song", false);
    hub->DownloadStep();
    EXPECT_EQ(hub->QueueLength(), 0U) << "a failed entry leaves the queue";
    EXPECT_FALSE(std::filesystem::exists(Folder() + "song.mp3"));
    // The cut download is kept as a partial with the "_qx" suffix, while the entry leaves the
    // queue and no final file exists.
    EXPECT_EQ(std::filesystem::file_size(Folder() + "song.mp3_qx"), 100000U);

    hub->RequestDownloadIfMissing(sim.MediaUrl("song.mp3"), "song", false);
    hub->DownloadStep();
    const auto gets = sim.Requests("/media/song.mp3");
    ASSERT_EQ(gets.size(), 2U);
    // The second request asks for the rest from byte 100000, and the finished file equals the
    // whole content with the partial gone.
    EXPECT_EQ(gets[1].range, "bytes=100000-");
    EXPECT_EQ(dir.Read("KOVAVideo/song.mp3"), content);
    EXPECT_FALSE(std::filesystem::exists(Folder() + "song.mp3_qx"));
    EXPECT_FALSE(target.WithId(msg::kDownloadProgress).empty());
}

// A location cannot fill the disk: a body longer than the item's size, or
// without a length and past a share of the cache limit, is cut off, its
// partial deleted, and the location is not asked for again for a while.
TEST(DownloadCapTest, AnOversizedOrEndlessBodyIsCutDeletedAndNotFetchedAgainSoon) {
    test::TempDir media;
    media.Write("big.mp3", RandomBytes(600000));
    test::CloudSimOptions opts;
    opts.mediaDir = media.path().string();
    test::CloudSim sim(opts);
    ASSERT_TRUE(sim.running());
    struct Case {
        const char* what;
        uint64_t fileSize;
        bool noLength;
    } cases[] = {
        {"longer than the size the service named", 1000, false},
        {"no length, past a share of the cache limit", 0, true},
        {"named size, but no length and a longer body", 1000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        // 1 MB of cache: a quarter of it is the most one unsized item may take.
        dir.Write("Config.ini", R"({"savemusicsize": 1})");
        // Starts the fake clock at the real time so that its times look like current ones; it
        // moves only when the test sets it.
        test::FakeClock clock(SystemClock().NowMs());
        test::RecordingTarget target;
        HubEnvironment env;
        env.appDir = dir.str();
        env.http = test::FastHttp();
        env.clock = &clock;
        CKOVAData hub(env);
        hub.SetMessageTarget(&target);
        ASSERT_TRUE(sim.ClearFaults());
        if (c.noLength) {
            test::CloudSimFault f;
            f.noLength = true;
            ASSERT_TRUE(sim.SetFault("/media/big.mp3", f));
        }
        const std::string url = sim.MediaUrl("big.mp3");
        hub.AddDownLoadMusic(url, "big", false, c.fileSize);
        hub.DownloadStep();
        const std::string cache = hub.GetSaveFolder() + "/";
        EXPECT_FALSE(std::filesystem::exists(cache + "big.mp3"));
        EXPECT_FALSE(std::filesystem::exists(cache + "big.mp3_qx")) << "the partial is deleted";
        hub.RequestDownloadIfMissing(url, "big", false, true, c.fileSize);
        EXPECT_EQ(hub.QueueLength(), 0U) << "not asked for again at once";
        // Moving the clock one second past kRefusedDownloadSeconds ends the refusal, so the
        // location can be queued again.
        clock.SetSeconds(clock.NowSeconds() + CKOVAData::kRefusedDownloadSeconds + 1);
        hub.RequestDownloadIfMissing(url, "big", false, true, c.fileSize);
        EXPECT_EQ(hub.QueueLength(), 1U) << "asked for again after a while";
    }
}

TEST(DownloadCapTest, TheCapKeepsAFloorOfFreeDisk) {
    MediaCache cache;
    cache.SetFolder("/nowhere");
    // Builds a disk source reporting a fixed free size in GB; the second function returns 0 for
    // every path.
    const auto freeGb = [](double gb) {
        return DiskSource{[gb](const std::string&) { return static_cast<float>(gb); },
                          [](const std::string&) { return uint64_t{0}; }};
    };
    constexpr int64_t kMiB = int64_t{1} << 20;
    // A named size under the cap is returned as is. With no size, a 3072 MB cache allows a
    // quarter, 768 MiB. With 0.5 GB free the cap is 512 MiB less kFreeFloorBytes, and with 0.01 GB
    // free nothing is left above the floor, so the cap is 0.
    EXPECT_EQ(cache.DownloadCap(5000, 3072, freeGb(10)), 5000);
    EXPECT_EQ(cache.DownloadCap(0, 3072, freeGb(10)), 768 * kMiB);
    EXPECT_EQ(cache.DownloadCap(0, 3072, freeGb(0.5)), 512 * kMiB - MediaCache::kFreeFloorBytes);
    EXPECT_EQ(cache.DownloadCap(5000, 3072, freeGb(0.01)), 0) << "under the floor: no room";
}

// Local noon of today plus offset seconds: the window tests read local hours.
int64_t LocalNoonPlus(int64_t offset) {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    t.tm_hour = 12;
    t.tm_min = 0;
    t.tm_sec = 0;
    t.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&t)) + offset;
}

TEST(DownloadWindowTest, OutsideItOnlyItemsDueWithinTheHourAreFetched) {
    test::TempDir media;
    media.Write("now.mp3", RandomBytes(20000));
    media.Write("later.mp3", RandomBytes(20000));
    test::CloudSimOptions opts;
    opts.mediaDir = media.path().string();
    test::CloudSim sim(opts);
    ASSERT_TRUE(sim.running());

    test::TempDir dir;
    test::RecordingTarget target;
    // Noon is outside the 01:00-05:00 window, so only items whose slot is playing or opens within
    // the hour may be fetched.
    test::FakeClock clock(LocalNoonPlus(0) * 1000);
    HubEnvironment env;
    env.appDir = dir.str();
    env.http = test::FastHttp();
    env.clock = &clock;
    CKOVAData hub(env);
    hub.SetMessageTarget(&target);
    Json::Value config;
    config["downloadwindow"]["open"] = true;
    config["downloadwindow"]["start"] = "01:00";
    config["downloadwindow"]["end"] = "05:00";
    ASSERT_TRUE(hub.WriteConfig(config));

    // The slot playing now (11:00-13:00) and one from 15:00.
    STPlanModel plan;
    plan.id = 1;
    plan.scheIds = {"1", "2"};
    plan.cycleTypes = {"0", "0"};
    plan.startTimes = {"11:00:00", "15:00:00"};
    plan.endTimes = {"13:00:00", "16:00:00"};
    plan.volumes = {"100", "100"};
    STMusicInfo now;
    now.id = 1;
    now.musicName = "now";
    now.musicUrl = sim.MediaUrl("now.mp3");
    STMusicInfo later = now;
    later.id = 2;
    later.musicName = "later";
    later.musicUrl = sim.MediaUrl("later.mp3");
    plan.scheduleLists["1"] = {now};
    plan.scheduleLists["2"] = {later};
    // Installs the plan whose slot times decide whether each queued item is due soon.
    hub.Plan().SetstPlanPlay(plan, true);

    // A new plan queues every item; the later one first.
    hub.AddDownLoadMusic(later.musicUrl, later.musicName, false);
    hub.AddDownLoadMusic(now.musicUrl, now.musicName, false);
    const std::string cache = hub.GetSaveFolder() + "/";
    // later.mp3 was queued first, yet two steps fetch now.mp3 and leave later.mp3 in the queue
    // without a request, because its slot starts at 15:00.
    hub.DownloadStep();
    hub.DownloadStep();
    EXPECT_TRUE(std::filesystem::exists(cache + "now.mp3"));
    EXPECT_FALSE(std::filesystem::exists(cache + "later.mp3"));
    ASSERT_EQ(hub.QueueLength(), 1U) << "the later item waits in the queue";
    EXPECT_EQ(sim.Requests("/media/later.mp3").size(), 0U);

    // At 14:30 the 15:00 slot opens within the hour, so the waiting item is fetched and the queue
    // empties.
    clock.SetSeconds(LocalNoonPlus(2 * 3600 + 30 * 60));  // 14:30: its slot opens within the hour
    hub.DownloadStep();
    EXPECT_TRUE(std::filesystem::exists(cache + "later.mp3"));
    EXPECT_EQ(hub.QueueLength(), 0U);
}

}  // namespace
}  // namespace kova

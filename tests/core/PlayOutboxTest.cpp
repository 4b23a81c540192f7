#include "terminal/core/PlayOutbox.h"

#include <gtest/gtest.h>

#include <glog/logging.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "TestSupport.h"

namespace kova {
namespace {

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
    std::string Text() {
        const std::lock_guard<std::mutex> lock(mutex);
        return text;
    }
    std::mutex mutex;
    std::string text;
};

PlayReport Played(int64_t dataId, int64_t playTime) {
    PlayReport r;
    r.dataId = dataId;
    r.terminalId = 100001;
    r.playType = 1;
    r.dataType = 2;
    r.playOnline = true;
    r.playTime = playTime;
    return r;
}

std::vector<int64_t> DataIds(const std::vector<QueuedReport>& queued) {
    std::vector<int64_t> ids;
    ids.reserve(queued.size());
    for (const auto& q : queued) {
        ids.push_back(q.report.dataId);
    }
    return ids;
}

TEST(PlayOutbox, OldestFirstWithEveryFieldAcrossAReopen) {
    test::TempDir dir;
    const std::string path = dir.str() + PlayOutbox::kFileName;
    {
        PlayOutbox box(path);
        ASSERT_TRUE(box.IsOpen());
        for (int64_t i = 1; i <= 5; ++i) {
            EXPECT_GT(box.Add(Played(i, 1000 + i), 1010), 0);
        }
        const auto two = box.Oldest(2);
        EXPECT_EQ(DataIds(two), (std::vector<int64_t>{1, 2}));
        EXPECT_TRUE(box.Remove(two[0].id));
    }
    PlayOutbox again(path);
    const auto all = again.Oldest(10);
    ASSERT_EQ(DataIds(all), (std::vector<int64_t>{2, 3, 4, 5}));
    const PlayReport& r = all[0].report;
    EXPECT_EQ(r.playTime, 1002);
    EXPECT_EQ(r.terminalId, 100001);
    EXPECT_EQ(r.playType, 1);
    EXPECT_EQ(r.dataType, 2);
    EXPECT_TRUE(r.playOnline);
    EXPECT_EQ(again.Count(), 4);
}

TEST(PlayOutbox, BoundDropsTheOldestWithALineSayingHowMany) {
    struct Case {
        PlayOutbox::Limits limits;
        int64_t addNow;  // "now" of the last add
        std::vector<int64_t> kept;
        const char* dropped;
    };
    const Case cases[] = {
        {{3, 1000000}, 2000, {4, 5, 6}, "dropped 1 "},
        {{100, 58}, 1060, {2, 3, 4, 5, 6}, "dropped 1 "},  // report 1 is 59 s old
        {{5, 12}, 1015, {3, 4, 5, 6}, "dropped 2 "},       // two at once by age
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string path = dir.str() + PlayOutbox::kFileName;
        {
            // An earlier run: only its reports age by the wall clock.
            PlayOutbox earlier(path, c.limits);
            for (int64_t i = 1; i <= 5; ++i) {
                earlier.Add(Played(i, 1), 1000 + i);  // the age counts from recording
            }
        }
        PlayOutbox box(path, c.limits);
        Lines lines;
        box.Add(Played(6, 1006), c.addNow);
        EXPECT_EQ(DataIds(box.Oldest(100)), c.kept) << c.dropped;
        const std::string text = lines.Text();
        EXPECT_NE(text.find(std::string("PlayOutbox ") + c.dropped), std::string::npos) << text;
    }
}

TEST(PlayOutbox, AFileThatIsNoDatabaseIsSetAsideAndANewOneMade) {
    test::TempDir dir;
    constexpr char kGarbage[] = "garbage\0\x01\x02 not sqlite";
    dir.Write(PlayOutbox::kFileName, std::string(kGarbage, sizeof kGarbage - 1));
    PlayOutbox box(dir.str() + PlayOutbox::kFileName);
    ASSERT_TRUE(box.IsOpen());
    EXPECT_GT(box.Add(Played(1, 1), 1), 0);
    EXPECT_EQ(box.Count(), 1);
    EXPECT_TRUE(dir.Exists(std::string(PlayOutbox::kFileName) + ".bad"));
}

// The clock that never jumps, driven by the test.
struct FakeUptime {
    PlayOutbox::Uptime Clock() {
        return [this] { return seconds.load(); };
    }
    std::atomic<int64_t> seconds{1000};
};

TEST(PlayOutbox, ThisRunsReportsAgeByTheUptimeNotTheWallClock) {
    test::TempDir dir;
    FakeUptime up;
    PlayOutbox::Limits limits;
    limits.maxAgeSeconds = 3600;
    PlayOutbox box(dir.str() + PlayOutbox::kFileName, limits, up.Clock());
    // An offline PC whose clock ran years early; then the clock is set right.
    box.Add(Played(1, 100), 100);
    up.seconds += 1800;
    box.Add(Played(2, 1900), 1900);
    box.Add(Played(3, 1700000000), 1700000000);
    EXPECT_EQ(DataIds(box.Oldest(10)), (std::vector<int64_t>{1, 2, 3}));
    // An hour and more of uptime later the first is old indeed.
    up.seconds += 1801;
    box.Add(Played(4, 1700003601), 1700003601);
    EXPECT_EQ(DataIds(box.Oldest(10)), (std::vector<int64_t>{2, 3, 4}));
}

TEST(PlayOutbox, EarlierRunsAgeOldestFirstAndStopAtTheFirstYoungOne) {
    test::TempDir dir;
    const std::string path = dir.str() + PlayOutbox::kFileName;
    PlayOutbox::Limits limits;
    limits.maxAgeSeconds = 100;
    {
        PlayOutbox earlier(path, limits);
        // recorded: old, young (a clock set forward), old again (set back)
        earlier.Add(Played(1, 1), 1000);
        earlier.Add(Played(2, 1), 5000);
        earlier.Add(Played(3, 1), 1100);
    }
    PlayOutbox box(path, limits);
    box.Add(Played(4, 1), 5050);
    EXPECT_EQ(DataIds(box.Oldest(10)), (std::vector<int64_t>{2, 3, 4}));
}

// Files the test makes and mounts itself; each skips where it cannot.
std::string Sql(sqlite3* db, const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    std::string text = rc == SQLITE_OK ? "" : (error != nullptr ? error : "error");
    sqlite3_free(error);
    return text;
}

// Another process's connection to the outbox file.
struct OtherConnection {
    explicit OtherConnection(const std::string& path) { sqlite3_open(path.c_str(), &db); }
    ~OtherConnection() { sqlite3_close(db); }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    sqlite3* db = nullptr;
};

// A small filesystem that can be filled to the last byte.
struct SmallDisk {
    explicit SmallDisk(const std::filesystem::path& at) : path(at) {
        std::filesystem::create_directories(path);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0;
        why = mounted ? "" : std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted) {
            ::umount2(path.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    void Fill() {
        std::ofstream out(path / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
    }
    void Free() {
        std::error_code ec;
        std::filesystem::remove(path / "filler", ec);
    }
    std::filesystem::path path;
    bool mounted = false;
    std::string why;
};

// The folder made read-only by a bind mount: root writes through chmod.
struct ReadOnlyFolder {
    explicit ReadOnlyFolder(const std::filesystem::path& at) : path(at) {
        mounted = ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted && ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                               nullptr) != 0) {
            why = std::string("cannot remount read-only: ") + std::strerror(errno);
            End();
        } else if (!mounted) {
            why = std::string("cannot bind-mount: ") + std::strerror(errno);
        }
    }
    ~ReadOnlyFolder() { End(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    void End() {
        if (mounted) {
            ::umount2(path.c_str(), MNT_DETACH);
            mounted = false;
        }
    }
    std::filesystem::path path;
    bool mounted = false;
    std::string why;
};

bool AnySetAside(const test::TempDir& dir, const std::string& sub) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / sub)) {
        if (e.path().filename().string().find(".bad") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A failure at start-up that passes: the file and its earlier reports stay,
// reports of the meantime wait in memory, and all of them come through.
TEST(PlayOutbox, APassingFailureAtStartKeepsTheFileAndEveryReport) {
    enum class Kind { Lock, FullDisk, ReadOnly };
    for (const Kind kind : {Kind::Lock, Kind::FullDisk, Kind::ReadOnly}) {
        SCOPED_TRACE(static_cast<int>(kind));
        test::TempDir dir;
        SmallDisk disk(dir.path() / "box");
        if (kind == Kind::FullDisk && !disk.mounted) {
            GTEST_SKIP() << disk.why;
        }
        const std::string path = (dir.path() / "box" / PlayOutbox::kFileName).string();
        {
            PlayOutbox earlier(path);
            for (int64_t i = 1; i <= 5; ++i) {
                earlier.Add(Played(i, 100 + i), 100 + i);
            }
        }
        FakeUptime up;
        std::unique_ptr<OtherConnection> other;
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (kind == Kind::Lock) {
            other = std::make_unique<OtherConnection>(path);
            ASSERT_EQ(Sql(other->db,
                          "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                          "CREATE TABLE other(x); COMMIT"),
                      "");
        } else if (kind == Kind::FullDisk) {
            disk.Fill();
        } else {
            readOnly = std::make_unique<ReadOnlyFolder>(dir.path() / "box");
            if (!readOnly->mounted) {
                GTEST_SKIP() << readOnly->why;
            }
        }
        PlayOutbox box(path, PlayOutbox::Limits{}, up.Clock());
        EXPECT_FALSE(box.Writable());
        std::vector<int64_t> ids;
        for (int64_t i = 6; i <= 8; ++i) {
            ids.push_back(box.Add(Played(i, 100 + i), 100 + i));
            EXPECT_NE(ids.back(), 0);
        }
        // What memory holds is delivered meanwhile: its delete always holds.
        const auto meantime = box.Oldest(10);
        EXPECT_EQ(DataIds(meantime), (std::vector<int64_t>{6, 7, 8}));
        EXPECT_TRUE(box.Remove(meantime[0].id));

        other.reset();
        readOnly.reset();
        disk.Free();
        EXPECT_FALSE(box.Retry()) << "tried again only after the pause";
        up.seconds += PlayOutbox::Limits{}.retrySeconds;
        EXPECT_TRUE(box.Retry());
        EXPECT_TRUE(box.Writable());
        const auto all = box.Oldest(10);
        EXPECT_EQ(DataIds(all), (std::vector<int64_t>{1, 2, 3, 4, 5, 7, 8}));
        EXPECT_EQ(all[5].report.playTime, 107);
        // An id handed out from memory still deletes the report on file.
        EXPECT_TRUE(box.Remove(ids[1]));
        EXPECT_EQ(box.Count(), 6);
        EXPECT_FALSE(AnySetAside(dir, "box"));
    }
}

// The delivery loop as a caller runs it: posts what Oldest hands out and
// stops the round at a delete that fails. Posts per dataId.
void DeliverRound(PlayOutbox& box, std::map<int64_t, int>& posts) {
    for (const QueuedReport& q : box.Oldest(3)) {
        ++posts[q.report.dataId];
        if (!box.Remove(q.id)) {
            return;
        }
    }
}

// A delete that fails mid-run: the report is not posted again this run,
// reports of the meantime still go out, and once the file takes writes
// again every report has gone out exactly once.
TEST(PlayOutbox, ADeleteThatFailsNeverSendsAReportTwice) {
    enum class Kind { FullDisk, Lock };
    for (const Kind kind : {Kind::FullDisk, Kind::Lock}) {
        SCOPED_TRACE(static_cast<int>(kind));
        test::TempDir dir;
        SmallDisk disk(dir.path() / "box");
        if (kind == Kind::FullDisk && !disk.mounted) {
            GTEST_SKIP() << disk.why;
        }
        const std::string path = (dir.path() / "box" / PlayOutbox::kFileName).string();
        FakeUptime up;
        PlayOutbox box(path, PlayOutbox::Limits{}, up.Clock());
        for (int64_t i = 1; i <= 10; ++i) {
            ASSERT_GT(box.Add(Played(i, 100 + i), 100 + i), 0);
        }
        std::map<int64_t, int> posts;
        DeliverRound(box, posts);  // 1..3 delivered
        OtherConnection other(path);
        if (kind == Kind::FullDisk) {
            disk.Fill();
        } else {
            ASSERT_EQ(Sql(other.db, "BEGIN EXCLUSIVE"), "");
        }
        DeliverRound(box, posts);  // 4 posted, its delete fails
        EXPECT_FALSE(box.Writable());
        EXPECT_NE(box.Add(Played(11, 111), 111), 0);
        for (int round = 0; round < 20; ++round) {
            DeliverRound(box, posts);
            up.seconds += 1;
        }
        EXPECT_EQ(posts.count(5), 0u) << "nothing on file goes out while its delete fails";
        EXPECT_EQ(posts[11], 1) << "a report of the meantime goes out from memory";

        if (kind == Kind::FullDisk) {
            disk.Free();
        } else {
            ASSERT_EQ(Sql(other.db, "COMMIT"), "");
        }
        up.seconds += PlayOutbox::Limits{}.retrySeconds;
        EXPECT_TRUE(box.Retry());
        for (int round = 0; round < 10; ++round) {
            DeliverRound(box, posts);
        }
        for (int64_t i = 1; i <= 11; ++i) {
            EXPECT_EQ(posts[i], 1) << "report " << i;
        }
        EXPECT_EQ(box.Count(), 0);
    }
}

std::string Garbage() {
    constexpr char kGarbage[] = "garbage\0\x01\x02 not sqlite";
    return {kGarbage, sizeof kGarbage - 1};
}

size_t CountNamed(const test::TempDir& dir, const std::string& part, const std::string& notPart) {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.find(part) != std::string::npos &&
            (notPart.empty() || name.find(notPart) == std::string::npos)) {
            ++n;
        }
    }
    return n;
}

// An earlier set-aside file (as a full disk made them before) gives its
// reports back, ids and play times kept, and only once; set-aside files are
// numbered and a few kept.
TEST(PlayOutbox, SetAsideFilesAreNumberedAndTheirReportsComeBackOnce) {
    test::TempDir dir;
    const std::string path = dir.str() + PlayOutbox::kFileName;
    {
        PlayOutbox earlier(path);
        for (int64_t i = 1; i <= 3; ++i) {
            earlier.Add(Played(i, 10 + i), 10 + i);
        }
    }
    std::filesystem::rename(path, path + ".bad");
    dir.Write(PlayOutbox::kFileName, Garbage());
    {
        PlayOutbox box(path);
        ASSERT_TRUE(box.Writable());
        const auto all = box.Oldest(10);
        ASSERT_EQ(DataIds(all), (std::vector<int64_t>{1, 2, 3}));
        EXPECT_EQ(all[0].id, 1);
        EXPECT_EQ(all[2].report.playTime, 13);
        EXPECT_GT(box.Add(Played(4, 14), 14), 3);
        EXPECT_TRUE(box.Remove(all[0].id));
    }
    EXPECT_TRUE(dir.Exists(std::string(PlayOutbox::kFileName) + ".bad.2"));  // the garbage
    EXPECT_TRUE(dir.Exists(std::string(PlayOutbox::kFileName) + ".bad.merged"));
    {
        PlayOutbox again(path);
        EXPECT_EQ(DataIds(again.Oldest(10)), (std::vector<int64_t>{2, 3, 4}));
    }
    for (int i = 0; i < PlayOutbox::kSetAsideKept + 2; ++i) {
        dir.Write(PlayOutbox::kFileName, Garbage());
        PlayOutbox box(path);
        EXPECT_TRUE(box.Writable());
    }
    EXPECT_EQ(CountNamed(dir, ".bad", ".merged"), static_cast<size_t>(PlayOutbox::kSetAsideKept));
}

// A file damaged in its middle: set aside, and every report that can still
// be read comes into the new one.
TEST(PlayOutbox, ACorruptFileGivesBackWhatCanStillBeRead) {
    test::TempDir dir;
    const std::string path = dir.str() + PlayOutbox::kFileName;
    constexpr int64_t kReports = 3000;
    {
        PlayOutbox earlier(path);
        earlier.Add(Played(1, 1), 1000);
    }
    {
        // The rest in one go, as the outbox would have written them.
        OtherConnection other(path);
        ASSERT_EQ(
            Sql(other.db,
                "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                "INSERT INTO reports(recorded, playTime, dataId, terminalId, playType, "
                "dataType, playOnline) SELECT 1000, i, i, 100001, 1, 2, 1 FROM n"),
            "");
    }
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    ASSERT_GT(size, int64_t{16} * 4096);
    {
        // A leaf page near the end of the table, overwritten.
        std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(size - int64_t{3} * 4096);
        const std::string junk(4096, '\xA5');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    PlayOutbox box(path);
    ASSERT_TRUE(box.Writable());
    const int64_t kept = box.Count();
    EXPECT_GT(kept, kReports / 2);
    EXPECT_LT(kept, kReports);
    const auto first = box.Oldest(1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].id, 1);
    EXPECT_EQ(first[0].report.playTime, 1);
    EXPECT_TRUE(dir.Exists(std::string(PlayOutbox::kFileName) + ".bad.merged"));
}

}  // namespace
}  // namespace kova

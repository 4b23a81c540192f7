#include "terminal/core/PlayOutbox.h"

#include <gtest/gtest.h>

#include <glog/logging.h>

#include <mutex>
#include <string>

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
        PlayOutbox box(dir.str() + PlayOutbox::kFileName, c.limits);
        for (int64_t i = 1; i <= 5; ++i) {
            box.Add(Played(i, 1), 1000 + i);  // the age counts from recording
        }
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

}  // namespace
}  // namespace kova

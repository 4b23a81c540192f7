/*
 * Tests the file helpers against a real temporary folder: replacing a file atomically, reading a
 * whole file, listing a folder's files and reporting free disk space. The atomic-write tests count
 * leftover temp files by their name prefix. One of them forks a child that rewrites a file in a
 * loop, kills it at a random moment and checks that the file still holds one complete version. The
 * other tests feed edge inputs such as embedded NULs, empty files and missing paths.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "TestSupport.h"
#include "platform/Files.h"

namespace kova {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Files in folder that belong to an unfinished write of name.
int TempFilesOf(const fs::path& folder, const std::string& name) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        // A file counts when its name starts with a dot, the target name and another dot; for
        // example ".state.ini.tmp1" counts for "state.ini", but "state.ini" itself does not.
        n += e.path().filename().string().starts_with("." + name + ".") ? 1 : 0;
    }
    return n;
}

TEST(WriteFileAtomic, ReplacesTheWholeFileAndLeavesNoTempFile) {
    TempDir dir;
    const auto file = dir.Write("state.ini", std::string(1000, 'x'));
    ASSERT_TRUE(WriteFileAtomic(file, "short"));
    EXPECT_EQ(dir.Read("state.ini"), "short");
    // The rewritten file must stay readable by others, not only by its owner.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::others_read, fs::perms::others_read);
    EXPECT_EQ(TempFilesOf(dir.path(), "state.ini"), 0);
    // A missing parent folder makes the write fail instead of creating the folder.
    EXPECT_FALSE(WriteFileAtomic(dir.path() / "missing" / "state.ini", "x"));
}

// A writer killed at any moment leaves the old or the new content whole, and
// the temp files of killed writers do not pile up.
TEST(WriteFileAtomic, KilledWriterNeverLeavesABrokenFile) {
    TempDir dir;
    const fs::path file = dir.path() / "big.ini";
    // Writes of several MiB last long enough for a kill to land in the middle of one, and the two
    // sizes differ, so the failure message shows a truncated result.
    const std::string a(size_t{2} * 1024 * 1024, 'a');
    const std::string b(size_t{3} * 1024 * 1024, 'b');
    ASSERT_TRUE(WriteFileAtomic(file, a));
    // The fixed seed makes the kill delays the same on every run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 15; ++round) {
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child alternates between a and b forever and never returns into the test
            // framework; only SIGKILL ends it.
            for (int i = 0;; ++i) {
                WriteFileAtomic(file, (i % 2) != 0 ? b : a);
                if (i == 0) {
                    (void)!::write(started[1], "1", 1);
                }
            }
        }
        // Once a write went through, the temps of earlier killed writers are gone.
        char byte = 0;
        // Waiting for this byte guarantees one complete write by this child before the kill.
        ASSERT_EQ(::read(started[0], &byte, 1), 1);
        ::close(started[0]);
        ::close(started[1]);
        // The kill comes 1 to 40 ms after that first write.
        std::this_thread::sleep_for(std::chrono::milliseconds(1 + rng() % 40));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = dir.Read("big.ini");
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
        // At most the temp file of the writer just killed may remain.
        ASSERT_LE(TempFilesOf(dir.path(), "big.ini"), 1) << "round " << round;
    }
    ASSERT_TRUE(WriteFileAtomic(file, "done"));
    EXPECT_EQ(TempFilesOf(dir.path(), "big.ini"), 0);
}

TEST(ReadWholeFile, EndsAtFirstNulAndReportsMissingFiles) {
    TempDir dir;
    // Reading stops at the first NUL: "ab\0cd" gives "ab", and a leading NUL gives an empty
    // string.
    const struct {
        std::string content, expected;
    } cases[] = {
        {"abc\n", "abc\n"},
        {std::string("ab\0cd", 5), "ab"},
        {std::string("\0x", 2), ""},
        {"", ""},
        {std::string(200000, 'z'), std::string(200000, 'z')},
    };
    for (const auto& c : cases) {
        const auto got = ReadWholeFile(dir.Write("f", c.content));
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, c.expected);
    }
    EXPECT_FALSE(ReadWholeFile(dir.path() / "missing").has_value());
    // Size unknown to stat: read up to the end anyway.
    const auto status = ReadWholeFile("/proc/self/status");
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST(ListFiles, ListsFilesButNotFolders) {
    TempDir dir;
    dir.Write("a.mp3", "1");
    dir.Write(".hidden", "2");
    dir.Write("sub/inner.mp3", "3");
    std::vector<std::string> names{"kept"};
    // The call returns 0 on success and appends to names without clearing it. It includes hidden
    // files but skips the "sub" folder and does not descend into it.
    ASSERT_EQ(ListFiles(dir.path().string(), names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.mp3", "kept"}));
    EXPECT_EQ(ListFiles((dir.path() / "missing").string(), names), -1);
}

TEST(GetFreeDiskByName, GivesFreeGibOrZero) {
    TempDir dir;
    const double expected =
        static_cast<double>(fs::space(dir.path()).free) / (1024.0 * 1024 * 1024);
    // Free bytes divided by 2^30 give GiB; the 0.05 tolerance allows for free space changing
    // between the two calls.
    EXPECT_NEAR(GetFreeDiskByName(dir.path().string()), expected, 0.05);
    // An empty or missing path yields 0 rather than an error.
    EXPECT_EQ(GetFreeDiskByName(""), 0.0F);
    EXPECT_EQ(GetFreeDiskByName((dir.path() / "missing").string()), 0.0F);
}

}  // namespace
}  // namespace kova

/*
 * Checks that only one terminal runs per lock folder. A SingleInstance or NamedLock in this
 * process takes the named lock, then the built terminal program is started as a child process that
 * shares the same lock folder through KOVA_LOCK_DIR. Each test then checks the child's exit code,
 * its log folder or the first instance's restoreRequested signal. The fixture sets KOVA_LOCK_DIR
 * before any lock is made, so both sides use its temporary folder, and main creates a
 * QCoreApplication before the tests so that signals and event pumping work.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <filesystem>

#include "TestSupport.h"
#include "terminal/shell/SingleInstance.h"

namespace kova {
namespace {

// Runs the real terminal program in its own folder with the given lock folder.
int RunSecondTerminal(const test::TempDir& lockDir, const test::TempDir& appDir) {
    // The child gets its own app folder, so any log it writes appears there, and it uses the
    // offscreen platform so it can start without a display.
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVA_LOCK_DIR"), QString::fromStdString(lockDir.path().string()));
    env.insert(QStringLiteral("KOVA_APP_DIR"), QString::fromStdString(appDir.str()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    proc.setProcessEnvironment(env);
    proc.start(QString::fromStdString(test::BuiltProgram("KOVAVIDEO")), {});
    // Pump our own events so the first instance's server answers meanwhile.
    for (int i = 0; i < 1000 && proc.state() != QProcess::NotRunning; ++i) {
        proc.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    // A crash reads as -1, which keeps it apart from any exit code the program chose.
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
}

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qputenv("KOVA_LOCK_DIR", QByteArray::fromStdString(lockDir.path().string()));
    }
    test::TempDir lockDir;
    test::TempDir appDir;
};

TEST_F(SingleInstanceTest, SecondStartRestoresTheFirstAndEndsSilently) {
    SingleInstance first(QStringLiteral("KOVAVIDEOEXE"));
    ASSERT_EQ(first.Acquire(), LockResult::Acquired);
    QSignalSpy restored(&first, &SingleInstance::restoreRequested);

    EXPECT_EQ(RunSecondTerminal(lockDir, appDir), 0);
    // The signal may already have arrived while events were pumped above; otherwise this waits up
    // to two more seconds.
    EXPECT_TRUE(restored.count() == 1 || restored.wait(2000));
    EXPECT_FALSE(appDir.Exists("log")) << "the second start writes no log";
}

TEST_F(SingleInstanceTest, SecondStartBeforeTheFirstListensStillEnds) {
    NamedLock held("KOVAVIDEOEXE");  // locked, but nobody listens yet
    ASSERT_TRUE(held.TryLock());
    EXPECT_EQ(RunSecondTerminal(lockDir, appDir), 0);
    EXPECT_FALSE(appDir.Exists("log"));
}

// Leaving this scope destroys both instances, and the lock must then be free for a third one to
// take.
TEST_F(SingleInstanceTest, LockIsFreeAgainAfterTheHolderEnds) {
    {
        SingleInstance first(QStringLiteral("KOVAVIDEOEXE"));
        ASSERT_EQ(first.Acquire(), LockResult::Acquired);
        SingleInstance second(QStringLiteral("KOVAVIDEOEXE"));
        EXPECT_EQ(second.Acquire(), LockResult::Busy);
    }
    SingleInstance again(QStringLiteral("KOVAVIDEOEXE"));
    EXPECT_EQ(again.Acquire(), LockResult::Acquired);
}

TEST_F(SingleInstanceTest, ALockThatCannotBeOpenedEndsTheStartWithALogLine) {
    // Not "another terminal runs": an admin must be able to tell.
    std::filesystem::create_directory(lockDir.path() / "KOVAVIDEOEXE.lock");
    EXPECT_EQ(RunSecondTerminal(lockDir, appDir), 1);
    std::string log;
    // Log file names are not fixed, so every regular file in the log folder is read and joined.
    for (const auto& f : std::filesystem::directory_iterator(appDir.path() / "log")) {
        if (f.is_regular_file()) {
            log += appDir.Read("log/" + f.path().filename().string());
        }
    }
    EXPECT_NE(log.find("cannot open the single-instance lock " +
                       (lockDir.path() / "KOVAVIDEOEXE.lock").string()),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace kova

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

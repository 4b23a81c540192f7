/*
 * Tests command-line handling. HandleCommandLine answers only --version, --help and -h by writing
 * text and returning 0, and returns nothing for anything else so the program starts normally.
 * VersionText and HelpText are checked for their contents. The built program is run as a child
 * process to show that these options end it without a window, a restore request to the running
 * instance, or written files.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <filesystem>
#include <sstream>

#include "TestSupport.h"
#include "terminal/shell/CommandLine.h"
#include "terminal/shell/SingleInstance.h"

namespace kova {
namespace {

TEST(CommandLineTest, OnlyVersionAndHelpEndTheProgram) {
    struct Case {
        std::vector<std::string> args;
        bool handled;
        std::string firstLine;
    };
    // "--versions" is not taken for "--version", so options match as whole words. Qt's own options
    // pass through, and one placed before --version does not stop it.
    const std::vector<Case> cases = {
        {{}, false, ""},
        {{"-platform", "offscreen"}, false, ""},  // Qt's own stay Qt's
        {{"--versions"}, false, ""},
        {{"--version"}, true, "KOVAVIDEO "},
        {{"-platform", "xcb", "--version"}, true, "KOVAVIDEO "},
        {{"--help"}, true, "Usage: KOVAVIDEO"},
        {{"-h"}, true, "Usage: KOVAVIDEO"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::ostringstream out;
        // An empty optional means the program goes on starting, and the stream must then stay
        // empty.
        const std::optional<int> rc = HandleCommandLine(c.args, out);
        EXPECT_EQ(rc.has_value(), c.handled);
        if (c.handled) {
            EXPECT_EQ(*rc, 0);
            // rfind at position 0 only matches at the start, so this checks that the output begins
            // with the expected line.
            EXPECT_EQ(out.str().rfind(c.firstLine, 0), 0U) << out.str();
        } else {
            EXPECT_TRUE(out.str().empty());
        }
    }
}

TEST(CommandLineTest, VersionNamesProgramBuildLibvlcAndQt) {
    const std::string text = VersionText();
    EXPECT_NE(text.find("(version number "), std::string::npos) << text;
    EXPECT_NE(text.find("\nbuild: "), std::string::npos) << text;
    EXPECT_NE(text.find("\nlibvlc: 3."), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\nQt: ") + qVersion()), std::string::npos) << text;
}

TEST(CommandLineTest, HelpListsEveryVariableWithItsValue) {
    // The variable is set first so the help text can be seen printing its current value, and it is
    // removed afterwards so later tests are not affected.
    qputenv("KOVA_VLC_ARGS", "--aout=adummy");
    const std::string text = HelpText();
    for (const char* name : {"KOVA_APP_DIR", "KOVA_LOCK_DIR", "KOVA_CLOCK_SET", "KOVA_VLC_ARGS",
                             "XDG_CONFIG_HOME", "QT_QPA_PLATFORM"}) {
        EXPECT_NE(text.find(std::string("\n  ") + name + "\n"), std::string::npos) << name;
    }
    EXPECT_NE(text.find("now: \"--aout=adummy\""), std::string::npos) << text;
    qunsetenv("KOVA_VLC_ARGS");
}

// The real program, with no display to open and a running terminal holding
// the lock: it answers and ends without a window, a restore request or a file.
TEST(CommandLineTest, ProgramAnswersWithoutDisplayInstanceOrFiles) {
    test::TempDir lockDir;
    test::TempDir appDir;
    test::TempDir configDir;
    qputenv("KOVA_LOCK_DIR", QByteArray::fromStdString(lockDir.path().string()));
    SingleInstance running(QStringLiteral("KOVAVIDEOEXE"));
    // This process holds the lock as a running terminal would, and the spy counts any restore
    // request it receives from the child.
    ASSERT_EQ(running.Acquire(), LockResult::Acquired);
    QSignalSpy restored(&running, &SingleInstance::restoreRequested);

    for (const char* option : {"--version", "--help"}) {
        SCOPED_TRACE(option);
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("KOVA_APP_DIR"), QString::fromStdString(appDir.str()));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(configDir.str()));
        proc.setProcessEnvironment(env);
        proc.start(QString::fromStdString(test::BuiltProgram("KOVAVIDEO")),
                   {QString::fromLatin1(option)});
        // The loop polls for about 10 s in 10 ms steps, processing events meanwhile so that a
        // restore request reaching this process would be delivered.
        for (int i = 0; i < 1000 && proc.state() != QProcess::NotRunning; ++i) {
            proc.waitForFinished(10);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(proc.state(), QProcess::NotRunning);
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 0) << proc.readAllStandardError().toStdString();
        EXPECT_TRUE(proc.readAllStandardOutput().contains("KOVAVIDEO"));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(restored.count(), 0);
    // Both folders the child was pointed to must stay empty.
    EXPECT_TRUE(std::filesystem::is_empty(appDir.path()));
    EXPECT_TRUE(std::filesystem::is_empty(configDir.path()));
}

}  // namespace
}  // namespace kova

/*
 * Answers the terminal's own command-line options before anything else starts. VersionText and
 * HelpText build their texts, and HelpText reads each listed environment variable's current value.
 * HandleCommandLine writes the answer for the first option it knows and returns the exit code. It
 * returns nothing when no option matches, so startup goes on.
 */
#include "terminal/shell/CommandLine.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <ostream>

#include "BuildInfo.h"
#include "platform/AppDir.h"
#include "platform/InstanceLock.h"
#include "terminal/core/Health.h"
#include "terminal/playback/MediaEngine.h"

namespace kova {
namespace {

#if defined(__clang__)
// Clang is tested first because it also defines __GNUC__ and would otherwise be reported as GCC.
constexpr const char* kCompiler = "clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char* kCompiler = "GCC " __VERSION__;
#else
constexpr const char* kCompiler = "unknown compiler";
#endif

struct EnvVar {
    const char* name;
    const char* effect;
};

// The array's size must match the number of entries. A missing entry would leave null names that
// HelpText passes to getenv.
constexpr std::array<EnvVar, 6> kEnvironment = {{
    {"KOVA_APP_DIR",
     "program folder (default: the program's own folder); every state, settings and log "
     "file lives there"},
    {"KOVA_LOCK_DIR", "folder of the lock files (default: the program folder)"},
    {"KOVA_CLOCK_SET", "0: never set the machine's clock from the service time"},
    {"KOVA_VLC_ARGS", "extra libvlc arguments, split at spaces (e.g. --aout=alsa)"},
    {"XDG_CONFIG_HOME",
     "the autostart entry goes to its autostart/KOVAVIDEO.desktop "
     "(default ~/.config)"},
    {"QT_QPA_PLATFORM", "Qt display platform; the terminal is made for xcb (X11)"},
}};

}  // namespace

std::string VersionText() {
    // Literal concatenation only works if KOVA_VERSION expands to a string literal.
    std::string text =
        "KOVAVIDEO " KOVA_VERSION " (version number " + std::to_string(KOVA_VERSION_NUMBER) + ")\n";
    text +=
        std::string("build: ") + KOVA_BUILD_ID + ", " + KOVA_BUILD_TYPE + ", " + kCompiler + "\n";
    text += "libvlc: " + MediaEngine::LibraryVersion() + "\n";
    text += std::string("Qt: ") + qVersion() + " (built with " QT_VERSION_STR ")\n";
    return text;
}

std::string HelpText() {
    std::string text =
        "Usage: KOVAVIDEO [--version | --status [--json] | --help]\n"
        "The shop terminal: plays what its cloud service plans. It runs once per machine;\n"
        "starting it again shows the running terminal's window.\n"
        "\n"
        "  --version   program version, build, libvlc and Qt versions\n"
        "  --status    the running terminal's health from its health.json, without\n"
        "              touching it; exit 0 healthy, 1 degraded, 2 not running\n"
        "              (--json: the snapshot itself)\n"
        "  --help, -h  this text\n"
        "\n"
        "Environment:\n";
    for (const EnvVar& v : kEnvironment) {
        const char* value = std::getenv(v.name);
        // A variable that is set but empty shows as "" and an unset one as not set, so the two
        // stay apart.
        text += std::string("  ") + v.name + "\n      " + v.effect + "\n      now: " +
                (value != nullptr ? std::string("\"") + value + "\"" : std::string("not set")) +
                "\n";
    }
    text += "\nProgram folder: " + GetAppDir() + " (Server.ini, Config.ini, SaveData.ini, log/)\n";
    text += "Lock folder: " + LockDir() + "\n";
    return text;
}

std::optional<int> HandleCommandLine(const std::vector<std::string>& args, std::ostream& out) {
    // Arguments are checked in order and the first known option wins: "--help --version" prints
    // only the help.
    for (const std::string& arg : args) {
        if (arg == "--version") {
            out << VersionText();
            return 0;
        }
        if (arg == "--status") {
            // "--json" counts anywhere in the arguments, before or after "--status". Given on its
            // own, it is ignored and the terminal starts.
            const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
            return RunStatusCommand(GetAppDir(), json, out);
        }
        if (arg == "--help" || arg == "-h") {
            out << HelpText();
            return 0;
        }
    }
    // None of the arguments was ours; they are all left for Qt.
    return std::nullopt;
}

}  // namespace kova

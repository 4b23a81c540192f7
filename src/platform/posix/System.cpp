/*
 * Linux system hooks: autostart through a desktop entry in the user's XDG autostart folder, a
 * legacy-state store that is always empty, a lower priority for the calling thread, and the
 * current user's name.
 */
#include "platform/System.h"

#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/Files.h"

namespace kova {
namespace {

std::filesystem::path AutostartDir() {
    // XDG_CONFIG_HOME is used when it is set and non-empty; otherwise $HOME/.config, with /root
    // when HOME is unset.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
        return std::filesystem::path(xdg) / "autostart";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/root") / ".config" / "autostart";
}

// Quoting of an Exec= argument by the desktop-entry rules.
std::string QuoteExec(const std::string& arg) {
    std::string out = "\"";
    for (const char c : arg) {
        // These four characters are backslash-escaped inside the quotes, so /opt/a$b becomes
        // "/opt/a\$b".
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// There is no older store on this platform: Read always finds nothing and Remove has nothing to
// delete.
class NoLegacyStore final : public ILegacyStore {
  public:
    std::optional<LegacySavedState> Read() override { return std::nullopt; }
    void Remove() override {}
};

}  // namespace

bool InstallAutostart(const std::string& name, const std::string& exePath) {
    const std::filesystem::path dir = AutostartDir();
    std::error_code ec;
    // A failure to create the folder is left for the write below to report.
    std::filesystem::create_directories(dir, ec);
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + name +
                              "\nExec=" + QuoteExec(exePath) +
                              "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
    return WriteFileAtomic(dir / (name + ".desktop"), entry);
}

ILegacyStore& SystemLegacyStore() {
    static NoLegacyStore store;
    return store;
}

// 19 is the lowest nice priority, and passing gettid's thread id applies it to the calling thread
// alone.
void LowerThreadPriority() {
    // Linux keeps a nice value per thread; new threads inherit it.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

std::string CurrentUserName() {
    const uid_t uid = ::getuid();
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && *found->pw_name != '\0') {
        return found->pw_name;
    }
    // Without a usable passwd entry, the result is the numeric uid as text, such as "1000".
    return std::to_string(uid);
}

}  // namespace kova

#include "terminal/playback/PlayerAdapters.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "base/Log.h"
#include "platform/Process.h"

namespace kova {

bool IsWebLocation(std::string_view location) {
    const auto startsWith = [location](std::string_view scheme) {
        return location.size() > scheme.size() &&
               std::equal(scheme.begin(), scheme.end(), location.begin(), [](char a, char b) {
                   return a == std::tolower(static_cast<unsigned char>(b));
               });
    };
    return startsWith("http://") || startsWith("https://");
}

bool KioskBrowser::OpenKiosk(const std::string& location) {
    // The location comes from the service: a local file, another scheme or a
    // text the browser would take as an option must not reach it.
    if (!IsWebLocation(location)) {
        LOG(ERROR) << "KioskBrowser::OpenKiosk refused, not an http(s) page: " << location;
        return false;
    }
    // argv, never a shell, and after "--": the page is only ever a page.
    if (m_processes.Start(m_program, {"--kiosk", "--", location}, m_workDir) < 0) {
        LOG(ERROR) << "KioskBrowser::OpenKiosk start error: " << m_program << " " << location;
        return false;
    }
    return true;
}

}  // namespace kova

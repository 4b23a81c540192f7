#include "terminal/playback/PlayerAdapters.h"

#include "base/Log.h"
#include "platform/Process.h"

namespace kova {

bool KioskBrowser::OpenKiosk(const std::string& location) {
    // argv, never a shell: the page text cannot become a command.
    if (m_processes.Start(m_program, {"--kiosk", location}, m_workDir) < 0) {
        LOG(ERROR) << "KioskBrowser::OpenKiosk start error: " << m_program << " " << location;
        return false;
    }
    return true;
}

}  // namespace kova

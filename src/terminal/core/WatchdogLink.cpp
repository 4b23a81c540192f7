#include "terminal/core/WatchdogLink.h"

#include <fstream>

#include "base/Log.h"
#include "platform/AppDir.h"
#include "platform/Files.h"
#include "watchdog/Liveness.h"

namespace kova {

LivenessBeat::LivenessBeat(std::string appDir, Clock now)
    : m_path(std::move(appDir) + kBeatFile),
      m_now(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {
    if (const auto old = ReadWholeFile(m_path)) {
        if (const auto note = ParseFrozenNote(*old)) {
            LOG(WARNING) << "LivenessBeat the watchdog ended the terminal before this one (pid "
                         << note->first << "): it had not played a step for " << note->second
                         << " s";
        }
    }
    Write();
}

void LivenessBeat::Beat() {
    // The first step is told at once: it ends the start-up allowance.
    if (m_count > 0 && m_now() - m_written < kEvery) {
        return;
    }
    ++m_count;
    Write();
}

void LivenessBeat::Write() {
    m_written = m_now();
    // Rewritten in place, without the fsyncs of a state file, every few
    // seconds for as long as the terminal plays: a torn file after a power
    // cut only reads as no beat, which is never judged.
    std::ofstream out(m_path, std::ios::trunc);
    out << FormatBeat({CurrentPid(), m_count});
    if (!out.flush()) {
        LOG_EVERY_N(WARNING, 720) << "LivenessBeat cannot write " << m_path;
    }
}

void LeaveClosed(const std::string& appDir, IProcessControl& processes) {
    const std::string watchdog = appDir + "Wakewatch" + kExeSuffix;
    if (processes.StopAllByPath(watchdog) > 0) {
        LOG(INFO) << "CKOVADlg::OnClose the watchdog is stopped: the terminal stays closed until "
                     "it is started again";
    }
}

}  // namespace kova

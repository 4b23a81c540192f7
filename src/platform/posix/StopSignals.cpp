/*
 * Turns SIGTERM, SIGINT and SIGHUP into bytes on a pipe: the handler writes each signal's number,
 * and a thread reads it back with TakeStopSignal. WatchStopSignals must run before any of these
 * signals can be seen, and LimitTimeLeft arms a one-shot alarm.
 */
#include "platform/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace kova {
namespace {

std::atomic<int> g_writeFd{-1};
std::atomic<bool> g_limited{false};

void OnStopSignal(int signo) {
    // write may change errno, so it is restored for the interrupted code.
    const int saved = errno;
    const auto byte = static_cast<char>(signo);
    const int fd = g_writeFd.load();
    if (fd >= 0) {
        (void)!::write(fd, &byte, 1);  // a full pipe already says "stop"
    }
    errno = saved;
}

}  // namespace

int WatchStopSignals() {
    int fds[2];
    // Both ends are non-blocking, so neither the handler's write nor TakeStopSignal's read can
    // hang.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    g_writeFd = fds[1];
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        ::sigaction(signo, &action, nullptr);
    }
    return fds[0];
}

int TakeStopSignal(int fd) {
    char byte = 0;
    // Returns 0 when no byte is waiting, because the read end does not block.
    return ::read(fd, &byte, 1) == 1 ? static_cast<unsigned char>(byte) : 0;
}

void LimitTimeLeft(unsigned seconds) {
    // Only the first call arms the alarm; later calls keep the first deadline.
    if (!g_limited.exchange(true)) {
        ::alarm(seconds);  // SIGALRM's default action ends the process
    }
}

}  // namespace kova

#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, systemctl, kill, the launcher's
// --stop) as a readable descriptor, so a program with an event loop can stop
// the way its own close does instead of dying on the spot.

namespace kova {

// Catches the three signals from now on; the descriptor becomes readable when
// one comes. -1 when it cannot be set up (the signals then keep their default).
int WatchStopSignals();

// The signal that came (and takes it from the descriptor); 0 when none waits.
int TakeStopSignal(int fd);

// Ends the process unless it is gone within this many seconds: a stop that
// hangs must not keep a shop's PC from logging out. The first call counts.
void LimitTimeLeft(unsigned seconds);

}  // namespace kova

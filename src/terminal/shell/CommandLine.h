#pragma once
// The terminal's few command-line options. They are answered before anything
// else runs: no display, no single-instance check, no file read or written.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kova {

// Program version and number, build, libvlc and Qt versions, one per line.
std::string VersionText();

// Usage, the options and the environment variables with their current values.
std::string HelpText();

// Answers "--version", "--status" and "--help" ("-h") on out and gives the exit code.
// Nothing when the terminal should start: other arguments stay Qt's, as before.
std::optional<int> HandleCommandLine(const std::vector<std::string>& args, std::ostream& out);

}  // namespace kova

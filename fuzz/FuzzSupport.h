#pragma once
// What every fuzz target shares: a scratch folder, a clock that stands
// still, quiet logs, a byte reader and a check that aborts, so that a broken
// invariant is a finding like a crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/Text.h"

#include "platform/Clock.h"

#define FUZZ_CHECK(cond)                                                                    \
    do {                                                                                    \
        if (!(cond)) {                                                                      \
            (void)std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, \
                               #cond);                                                      \
            std::abort();                                                                   \
        }                                                                                   \
    } while (false)

namespace kova::fuzz {

// Logs below FATAL are dropped: a target logs on every bad input, and the
// output would cost more than the parsing. KOVA_FUZZ_LOG=1 keeps them.
void QuietLogs();

// A fresh folder under the temp dir, removed with its content at exit.
class ScratchDir {
  public:
    explicit ScratchDir(const char* tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    // With a trailing "/", as program folders are given.
    std::string Str() const { return m_path.string() + "/"; }

  private:
    std::filesystem::path m_path;
};

class FixedClock final : public IClock {
  public:
    explicit FixedClock(int64_t ms) : m_ms(ms) {}
    int64_t NowMs() const override { return m_ms; }

  private:
    int64_t m_ms;
};

// Writes the bytes whole (replacing the file); aborts when it cannot.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// Takes leading bytes as choices and leaves the rest as the payload.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : m_rest(reinterpret_cast<const char*>(data), size) {}
    uint8_t Byte() {
        if (m_rest.empty()) {
            return 0;
        }
        const auto b = static_cast<uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    std::string_view Rest() const { return m_rest; }

  private:
    std::string_view m_rest;
};

using kova::IsValidUtf8;

}  // namespace kova::fuzz

#pragma once
// Small fixtures shared by the tests: a temporary folder, a message target
// that records, and a clock the test moves by hand.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageTarget.h"
#include "platform/Process.h"

namespace kova {
class CKOVAData;
}

namespace kova::test {

// Polls done every pollMs until it holds; false after timeoutMs.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 10000, int pollMs = 2);

// A fresh folder under the system temp dir, removed with its content.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string() + "/"; }
    // Writes a file below the folder (creating sub-folders) and returns its path.
    std::filesystem::path Write(const std::string& rel, const std::string& content) const;
    std::string Read(const std::string& rel) const;
    bool Exists(const std::string& rel) const;

  private:
    std::filesystem::path m_path;
};

class RecordingTarget final : public IMessageTarget {
  public:
    struct Entry {
        Message msg;
        bool sent;
    };
    void Post(Message msg) override;
    int64_t Send(Message msg) override;
    std::vector<Entry> Entries() const;
    // Messages with this id, posted or sent.
    std::vector<Message> WithId(int id) const;
    // Waits up to timeoutMs for a message with this id; true when one came.
    bool WaitFor(int id, int timeoutMs);
    void Clear();

  private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Entry> m_entries;
};

// Programs by path: Start makes one run (and records how); the name calls
// match the file name, the path calls the whole path. Safe to call from workers.
class FakeProcesses final : public IProcessControl {
  public:
    struct Started {
        std::string program;
        std::vector<std::string> args;
        std::string workDir;
    };
    std::vector<pid_t> Find(std::string_view name, NameMatch match) override;
    int StopFirst(std::string_view name) override { return StopAll(name); }
    int StopAll(std::string_view name) override;
    std::vector<pid_t> FindByPath(const std::string& path) override;
    int StopAllByPath(const std::string& path) override;
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& workDir) override;

    // How many programs of this file name run now.
    int Running(const std::string& name) const;
    std::vector<Started> StartedList() const;
    // Start fails (-1) while set.
    std::atomic<bool> failStart{false};
    // The pid Start reports when set (a test process playing a program);
    // else made-up ones.
    std::atomic<pid_t> startPid{0};

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_running;  // program paths
    std::vector<Started> m_started;
};

class FakeClock final : public IClock {
  public:
    explicit FakeClock(int64_t ms = 0) : m_ms(ms) {}
    int64_t NowMs() const override { return m_ms.load(); }
    void SetMs(int64_t ms) { m_ms = ms; }
    void SetSeconds(int64_t s) { m_ms = s * 1000; }
    void AdvanceMs(int64_t ms) { m_ms += ms; }

  private:
    std::atomic<int64_t> m_ms;
};

// A tone as a WAV file's bytes (8 kHz mono 16-bit PCM); libvlc plays it
// whatever the file is called.
std::string ToneWav(int ms, double hz = 440.0, double amplitude = 12000.0);

// Path of a program built by this project (in the build's bin folder).
std::string BuiltProgram(const std::string& name);

// Merges the members of a JSON object text into the hub's settings document
// and writes it, so the hub publishes a new settings record.
void SetConfigKeys(CKOVAData& hub, const std::string& jsonObject);

}  // namespace kova::test

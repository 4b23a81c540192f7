/*
 * Implements the shared test fixtures: a polling wait, a temporary folder, a recording message
 * target, a fake process table, a WAV tone builder and a helper that merges keys into the hub's
 * settings. RecordingTarget and FakeProcesses each guard their lists with their own mutex, so
 * worker threads may call them while the test reads. Every Post and Send also wakes WaitFor
 * through the condition variable. FakeProcesses keeps two lists: every Start call ever made, and
 * the program paths still running, which the find and stop calls search by file name or by
 * normalised path.
 */
#include "TestSupport.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/Json.h"
#include "terminal/core/CKOVAData.h"

namespace kova::test {

// Checks done before looking at the clock, so a condition that already holds returns true at once
// without sleeping. The deadline is only tested after a failed check, so done runs at least once
// even with timeoutMs 0.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs, int pollMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    return true;
}

TempDir::TempDir() {
    std::random_device rd;
    // The name joins the process id and a random number. create_directory returns false when that
    // folder already exists, so a clash just tries another name, up to 100 times, before throwing.
    // Other file-system errors throw from create_directory itself.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto p = std::filesystem::temp_directory_path() /
                 ("kova-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        if (std::filesystem::create_directory(p)) {
            m_path = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temp folder");
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::Write(const std::string& rel, const std::string& content) const {
    auto p = m_path / rel;
    // Makes any missing sub-folders first, e.g. rel "a/b/c.txt" creates a and a/b. The write
    // itself reports no error.
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

std::string TempDir::Read(const std::string& rel) const {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(m_path / rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempDir::Exists(const std::string& rel) const {
    return std::filesystem::exists(m_path / rel);
}

void RecordingTarget::Post(Message msg) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({std::move(msg), false});
    }
    // Notifies after the lock is released, so a woken WaitFor can take the mutex at once.
    m_cv.notify_all();
}

int64_t RecordingTarget::Send(Message msg) {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_entries.push_back({std::move(msg), true});
    }
    m_cv.notify_all();
    return 0;
}

std::vector<RecordingTarget::Entry> RecordingTarget::Entries() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy, so the caller can read it while workers keep posting.
    return m_entries;
}

std::vector<Message> RecordingTarget::WithId(int id) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Message> out;
    for (const auto& e : m_entries) {
        if (e.msg.id == id) {
            out.push_back(e.msg);
        }
    }
    return out;
}

bool RecordingTarget::WaitFor(int id, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate scans the whole list, so a message recorded before WaitFor was called also
    // counts. Spurious wake-ups go back to waiting until the timeout.
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& e : m_entries) {
            if (e.msg.id == id) {
                return true;
            }
        }
        return false;
    });
}

void RecordingTarget::Clear() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

namespace {
// Appends the low bytes of value, least significant first: PutLE(out, 0x1234, 2) adds 0x34 then
// 0x12.
void PutLE(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}
}  // namespace

std::string ToneWav(int ms, double hz, double amplitude) {
    constexpr uint32_t kRate = 8000;
    // At 8000 samples a second, ms 250 gives 2000 samples, 4000 data bytes and a RIFF size of
    // 4036.
    const uint32_t samples = kRate * static_cast<uint32_t>(ms) / 1000;
    std::string wav = "RIFF";
    // The RIFF size counts everything after this field: the 36 header bytes still to come plus the
    // sample data.
    PutLE(wav, 36 + samples * 2, 4);
    wav += "WAVEfmt ";
    PutLE(wav, 16, 4);
    PutLE(wav, 1, 2);  // PCM
    PutLE(wav, 1, 2);  // mono
    PutLE(wav, kRate, 4);
    // Byte rate, block align and bits per sample, for one 16-bit channel.
    PutLE(wav, kRate * 2, 4);
    PutLE(wav, 2, 2);
    PutLE(wav, 16, 2);
    wav += "data";
    PutLE(wav, samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i) {
        // Each sample is the sine at time i / kRate. The int16 cast truncates, and the uint16 cast
        // keeps its two's-complement bits for little-endian output.
        const double v = amplitude * std::sin(2.0 * M_PI * hz * i / kRate);
        PutLE(wav, static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
    }
    return wav;
}

std::string BuiltProgram(const std::string& name) {
    return std::string(KOVA_BIN_DIR) + "/" + name;
}

namespace {

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string NormalPath(const std::string& path) {
    // lexically_normal folds "." and ".." without touching the disk, so "/opt/x/../bin/p" equals
    // "/opt/bin/p", but symlinks are not followed.
    return std::filesystem::path(path).lexically_normal().string();
}

}  // namespace

// The match mode is not consulted: only equal file names count. The pid is 1000 plus the entry's
// place in the running list, so it shifts once an earlier entry stops.
std::vector<pid_t> FakeProcesses::Find(std::string_view name, NameMatch /*match*/) {
    std::vector<pid_t> out;
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_running.size(); ++i) {
        if (FileName(m_running[i]) == name) {
            out.push_back(static_cast<pid_t>(1000 + i));
        }
    }
    return out;
}

int FakeProcesses::StopAll(std::string_view name) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(
        std::erase_if(m_running, [&](const std::string& p) { return FileName(p) == name; }));
}

std::vector<pid_t> FakeProcesses::FindByPath(const std::string& path) {
    std::vector<pid_t> out;
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (size_t i = 0; i < m_running.size(); ++i) {
        // Both sides are normalised, so differently spelled paths to the same place match.
        if (NormalPath(m_running[i]) == NormalPath(path)) {
            out.push_back(static_cast<pid_t>(1000 + i));
        }
    }
    return out;
}

int FakeProcesses::StopAllByPath(const std::string& path) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(std::erase_if(
        m_running, [&](const std::string& p) { return NormalPath(p) == NormalPath(path); }));
}

pid_t FakeProcesses::Start(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workDir) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Every call is recorded before failStart is checked, so StartedList also holds failed
    // attempts.
    m_started.push_back({program, args, workDir});
    if (failStart) {
        return -1;
    }
    m_running.push_back(program);
    // Without startPid, the pid is 2000 plus the number of Start calls so far; e.g. the third call
    // returns 2003.
    return startPid != 0 ? startPid.load() : static_cast<pid_t>(2000 + m_started.size());
}

int FakeProcesses::Running(const std::string& name) const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(
        std::count_if(m_running.begin(), m_running.end(),
                      [&](const std::string& p) { return FileName(p) == name; }));
}

std::vector<FakeProcesses::Started> FakeProcesses::StartedList() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

void SetConfigKeys(CKOVAData& hub, const std::string& jsonObject) {
    Json::Value keys;
    if (!ParseJson(jsonObject, keys) || !keys.isObject()) {
        throw std::invalid_argument("SetConfigKeys: not a JSON object: " + jsonObject);
    }
    Json::Value doc = hub.GetConfig();
    // A settings document that is not an object is replaced by an empty object before merging.
    if (!doc.isObject()) {
        doc = Json::objectValue;
    }
    for (const auto& key : keys.getMemberNames()) {
        // Members replace whole top-level values: {"b":{"y":2}} over {"a":1,"b":{"x":1}} yields
        // {"a":1,"b":{"y":2}}.
        doc[key] = keys[key];
    }
    if (!hub.WriteConfig(doc)) {
        throw std::runtime_error("SetConfigKeys: cannot write the settings document");
    }
}

}  // namespace kova::test

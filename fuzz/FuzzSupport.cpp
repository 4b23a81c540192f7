/*
 * Implements the shared helpers: log silencing by an environment switch, a unique temp folder
 * removed recursively on destruction, and a whole-file writer that aborts on failure.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "base/Log.h"

namespace kova::fuzz {

void QuietLogs() {
    const char* keep = std::getenv("KOVA_FUZZ_LOG");
    // Only the exact value "1" keeps lower logs; any other value, or none, raises the minimum to
    // FATAL.
    if (keep == nullptr || std::strcmp(keep, "1") != 0) {
        FLAGS_minloglevel = google::GLOG_FATAL;
    }
}

ScratchDir::ScratchDir(const char* tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kova-fuzz-").string();
    pattern += tag;
    pattern += "-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    FUZZ_CHECK(mkdtemp(buf.data()) != nullptr);
    m_path = buf.data();
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    FUZZ_CHECK(!out.fail());
}

}  // namespace kova::fuzz

/*
 * Unpacks a zip archive through minizip, either whole into a folder or entry by entry to a
 * caller's visitor, and sums the sizes its directory declares. OpenZip must come first: it keeps
 * the minizip handle in m_zip. UnpackedSize, VisitEntries and UnzipTo each walk the archive from
 * its first entry, so they share one cursor and must not overlap. UnzipTo hands each entry to
 * ExtractCurrent, which refuses any name SafeEntryPath rejects and caps every write at the entry's
 * declared size. It then sets the file's permissions through EntryPerms and its time through
 * EntryTime.
 */
#include "update/Unzipper.h"

#include <minizip/unzip.h>

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <system_error>

#include "base/Log.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// Read buffer size for each unzReadCurrentFile call; entries stream through it in pieces of at
// most this many bytes.
constexpr size_t kChunk = 2048;
// The DOS directory attribute bit in the low byte of an entry's external attributes.
constexpr uLong kDosDirectory = 0x10;
// Host number for Unix in the high byte of the zip "version made by" field; only entries made on
// that host carry a Unix mode in their external attributes.
constexpr int kMadeOnUnix = 3;

// The entry's DOS date and time, taken as local time.
fs::file_time_type EntryTime(const unz_file_info64& info) {
    std::tm tm{};
    // minizip gives the full year and a month counted from zero, which is how std::tm counts
    // months, so only the year needs the 1900 offset.
    tm.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    tm.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    tm.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    tm.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    tm.tm_min = static_cast<int>(info.tmu_date.tm_min);
    tm.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    // Lets mktime decide whether daylight saving applies at that local time, instead of assuming
    // either way.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    return fs::file_time_type::clock::from_sys(std::chrono::system_clock::from_time_t(t));
}

// A program (an entry made on Unix with an execute bit) gets 0755, anything
// else 0644: a package never brings setuid, setgid, sticky or writable-by-all
// files into the program folder.
fs::perms EntryPerms(const unz_file_info64& info) {
    // For entries made on Unix the mode sits in the upper 16 bits of the external attributes, so
    // 0100755 stored there comes out as 0100755 here.
    const auto bits = static_cast<unsigned>(info.external_fa >> 16);
    // Any of the three execute bits counts. A mode of 04750 (setuid plus owner execute) gives
    // 0755, with the setuid bit dropped; an entry made on a DOS host always gives 0644, whatever
    // its bits.
    const bool program = (info.version >> 8) == kMadeOnUnix && (bits & 0111U) != 0;
    return static_cast<fs::perms>(program ? 0755 : 0644);
}

}  // namespace

CUnzipper::~CUnzipper() {
    // Releases the minizip handle so the archive file is not held open past the object's life.
    CloseZip();
}

void CUnzipper::CloseZip() {
    if (m_zip != nullptr) {
        // Setting the pointer to null after the close means a second CloseZip does nothing, as
        // when the destructor follows an explicit close.
        unzClose(static_cast<unzFile>(m_zip));
        m_zip = nullptr;
    }
}

bool CUnzipper::OpenZip(const fs::path& zipPath) {
    // Any earlier archive is closed first, so after a failed open nothing is open and later calls
    // return false or nullopt.
    CloseZip();
    if (zipPath.empty()) {
        return false;
    }
    std::error_code ec;
    // Made absolute so that even a bare file name gets a real default output folder; the bare
    // name's own parent path would be empty.
    const fs::path full = fs::absolute(zipPath, ec);
    if (ec) {
        return false;
    }
    m_zip = unzOpen64(full.c_str());
    if (m_zip == nullptr) {
        LOG(ERROR) << "CUnzipper::OpenZip unzOpen failed:" << full.string();
        return false;
    }
    m_defaultOut = full.parent_path();
    return true;
}

fs::path CUnzipper::SafeEntryPath(const std::string& entryName) {
    std::string name = entryName;
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    // After the slash swap, a name such as "\\etc\\x" also starts with '/' and is refused here.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) {
        return {};
    }
    fs::path rel;
    // Walks the parts one by one. "./a//b/" keeps only "a" and "b", while "a/../b" is refused
    // outright rather than resolved, so no entry can reach above the output folder.
    for (const auto& part : fs::path(name)) {
        const std::string p = part.string();
        if (p == "..") {
            return {};
        }
        if (p.empty() || p == "." || p == "/") {
            continue;
        }
        rel /= part;
    }
    // Empty for a name made only of "." and slashes, which callers take as a refusal.
    return rel;
}

std::optional<uint64_t> CUnzipper::UnpackedSize() {
    if (m_zip == nullptr) {
        return std::nullopt;
    }
    auto* zip = static_cast<unzFile>(m_zip);
    uint64_t total = 0;
    // Walks from the first entry, so it moves the same cursor that VisitEntries and UnzipTo use.
    for (int step = unzGoToFirstFile(zip); step != UNZ_END_OF_LIST_OF_FILE;
         step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (step != UNZ_OK ||
            unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            // One unreadable directory entry makes the whole sum unknown, rather than giving a
            // partial sum.
            return std::nullopt;
        }
        // Saturates: a sum past the largest number fits no disk either.
        total = info.uncompressed_size > UINT64_MAX - total ? UINT64_MAX
                                                            : total + info.uncompressed_size;
    }
    return total;
}

bool CUnzipper::VisitEntries(const std::function<bool(const EntryInfo&, const ReadEntry&)>& visit) {
    if (m_zip == nullptr) {
        return false;
    }
    auto* zip = static_cast<unzFile>(m_zip);
    for (int step = unzGoToFirstFile(zip); step != UNZ_END_OF_LIST_OF_FILE;
         step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        // The length passed is one short of the array, so its last byte stays zero and the name
        // always ends.
        std::array<char, 261> name{};
        if (step != UNZ_OK || unzGetCurrentFileInfo64(zip, &info, name.data(), name.size() - 1,
                                                      nullptr, 0, nullptr, 0) != UNZ_OK) {
            return false;
        }
        EntryInfo entry;
        entry.name = name.data();
        entry.size = info.uncompressed_size;
        // A folder is recognised either by the DOS directory bit or by a stored name that ends in
        // a slash or backslash.
        entry.dir =
            (info.external_fa & kDosDirectory) != 0 ||
            (!entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\'));
        // The reader captures info by reference and reads the archive's current entry, so it is
        // valid only while visit runs for this entry.
        const ReadEntry read = [zip, &info](const std::function<void(const char*, size_t)>& sink) {
            if (unzOpenCurrentFile(zip) != UNZ_OK) {
                return false;
            }
            std::array<char, kChunk> buf{};
            int n = 0;
            uint64_t total = 0;
            bool ok = true;
            while ((n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()))) >
                   0) {
                total += static_cast<uint64_t>(n);
                // Data past the declared size stops and fails the read, so a sink never receives
                // more than entry.size bytes.
                if (total > info.uncompressed_size) {
                    ok = false;
                    break;
                }
                sink(buf.data(), static_cast<size_t>(n));
            }
            // The close checks the CRC of an entry read to its end.
            return unzCloseCurrentFile(zip) == UNZ_OK && ok && n == 0;
        };
        // A visit that returns false stops the walk and makes the whole call return false, just as
        // an unreadable entry does.
        if (!visit(entry, read)) {
            return false;
        }
    }
    return true;
}

bool CUnzipper::UnzipTo(const fs::path& outDir) {
    if (m_zip == nullptr) {
        return false;
    }
    std::error_code ec;
    // Errors from the create are judged together with the folder check that follows, so an outDir
    // that already exists passes.
    fs::create_directories(outDir, ec);
    if (ec || !fs::is_directory(outDir)) {
        LOG(ERROR) << "CUnzipper::UnzipTo cannot create " << outDir.string();
        return false;
    }
    auto* zip = static_cast<unzFile>(m_zip);
    unz_global_info64 global{};
    // An archive with no entries counts as a failure, not as nothing to do.
    if (unzGetGlobalInfo64(zip, &global) != UNZ_OK || global.number_entry == 0) {
        LOG(ERROR) << "CUnzipper::UnzipTo archive is unreadable or empty";
        return false;
    }
    if (unzGoToFirstFile(zip) != UNZ_OK) {
        return false;
    }
    for (;;) {
        // The first entry that fails ends the unpacking; entries already written stay on disk.
        if (!ExtractCurrent(outDir)) {
            return false;
        }
        const int next = unzGoToNextFile(zip);
        if (next == UNZ_END_OF_LIST_OF_FILE) {
            return true;
        }
        if (next != UNZ_OK) {
            return false;
        }
    }
}

bool CUnzipper::ExtractCurrent(const fs::path& outDir) {
    auto* zip = static_cast<unzFile>(m_zip);
    unz_file_info64 info{};
    std::array<char, 261> name{};
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size() - 1, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        return false;
    }
    const std::string entryName(name.data());
    const fs::path rel = SafeEntryPath(entryName);
    // Refusing one entry fails the whole unpacking, because UnzipTo stops at the first false.
    if (rel.empty()) {
        LOG(ERROR) << "CUnzipper refused entry outside the folder:" << entryName;
        return false;
    }
    const fs::path target = outDir / rel;
    std::error_code ec;
    // back() is safe here because SafeEntryPath has already refused an empty name.
    const bool isDir = (info.external_fa & kDosDirectory) != 0 || entryName.back() == '/' ||
                       entryName.back() == '\\';
    if (isDir) {
        fs::create_directories(target, ec);
        return !ec;
    }
    // Parent folders are made even when the archive lists no folder entry for them; if this fails,
    // the open below fails too.
    fs::create_directories(target.parent_path(), ec);
    // trunc overwrites any file left by an earlier unpacking into the same folder.
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
        LOG(ERROR) << "CreateFile[" << target.string() << "] Failed";
        return false;
    }
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        return false;
    }
    std::array<char, kChunk> buf{};
    bool ok = true;
    int n = 0;
    uint64_t written = 0;
    while ((n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()))) > 0) {
        written += static_cast<uint64_t>(n);
        // Stops as soon as the data passes the declared size: at most one chunk beyond it is read,
        // and none of that chunk is written.
        if (written > info.uncompressed_size) {
            LOG(ERROR) << "CUnzipper entry longer than its declared " << info.uncompressed_size
                       << " bytes:" << entryName;
            ok = false;
            break;
        }
        if (!out.write(buf.data(), n)) {
            ok = false;
            break;
        }
    }
    out.close();
    // A damaged entry (bad data or CRC) fails here or at the close.
    const bool readToEnd = ok && n == 0;
    if (unzCloseCurrentFile(zip) != UNZ_OK || !readToEnd || out.fail()) {
        LOG(ERROR) << "CUnzipper could not extract " << entryName;
        return false;
    }
    // Errors from setting permissions and time go into ec and are not checked; only the file's
    // contents decide success.
    fs::permissions(target, EntryPerms(info), ec);
    fs::last_write_time(target, EntryTime(info), ec);
    return true;
}

}  // namespace kova

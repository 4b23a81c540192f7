/*
 * File helpers over POSIX calls: atomic replacement of a file through a same-folder temp and
 * rename, bounded whole-file reads, and size, listing and disk-space queries. WriteFileAtomic
 * first clears temps of dead writers, then writes, fsyncs and renames its own temp, then fsyncs
 * the folder. A file is only ever seen whole: old or new content.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kova {
namespace {

// When the size cannot be learned (a pipe, /proc), read at most this much.
constexpr size_t kUnknownSizeLimit = size_t{10} * 1024 * 1024;

// Loops because write may take only part of the data; a signal before anything is written is
// retried, any other error gives false.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// The folder's fsync makes the rename itself survive a power loss; an empty parent path means the
// current folder.
void SyncFolder(const std::filesystem::path& folder) {
    const int dfd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// A writer killed between creating its temp file and the rename leaves the temp
// behind; the name carries the writer's pid so later writes can remove the
// temps of writers that are gone instead of letting them pile up.
std::string TempPrefix(const std::filesystem::path& path) {
    // For "state.json" this is ".state.json.", and temps are ".state.json.<pid>.XXXXXX".
    return "." + path.filename().string() + ".";
}

void RemoveOrphanTemps(const std::filesystem::path& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) {
            continue;
        }
        const std::string rest(name.substr(prefix.size()));
        char* end = nullptr;
        const long pid = std::strtol(rest.c_str(), &end, 10);
        // Only names of the form prefix, digits, '.', six characters are temps: end points at
        // ".XXXXXX", seven bytes. Our own temps are left alone.
        if (end == rest.c_str() || *end != '.' || std::strlen(end) != 7 || pid <= 0 ||
            pid == ::getpid()) {
            continue;
        }
        // Only ESRCH proves the writer is gone; EPERM means a living process of another user,
        // whose temp stays.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view data) {
    const std::filesystem::path folder = path.parent_path();
    const std::string prefix = TempPrefix(path);
    RemoveOrphanTemps(folder, prefix);
    std::string tmpl = (folder / (prefix + std::to_string(::getpid()) + ".XXXXXX")).string();
    // The temp sits in the target's folder so the rename stays within one file system.
    const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // mkostemp creates 0600; state files are ordinary user files.
    ::fchmod(fd, 0644);
    const bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    // A failed close can mean lost data, so it counts like a failed write; rename replaces the
    // target in one step, and on any failure the temp is removed and the target stays as it was.
    if (::close(fd) != 0 || !ok || ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ::unlink(tmpl.c_str());
        return false;
    }
    SyncFolder(folder);
    return true;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    size_t limit = kUnknownSizeLimit;
    // Files that report size 0 (most of /proc) or are not regular are read up to kUnknownSizeLimit
    // instead.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        limit = static_cast<size_t>(st.st_size);
    }
    std::string text;
    std::vector<char> buf(size_t{64} * 1024);
    while (text.size() < limit) {
        const ssize_t n = ::read(fd, buf.data(), std::min(buf.size(), limit - text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buf.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    // The result ends at the first NUL byte, so text after it is dropped.
    if (const size_t nul = text.find('\0'); nul != std::string::npos) {
        text.resize(nul);
    }
    return text;
}

std::optional<std::string> ReadSmallRegularFile(const std::filesystem::path& path,
                                                size_t maxBytes) {
    // O_NONBLOCK keeps opening a FIFO from hanging; O_NOCTTY keeps a terminal from becoming ours.
    // Non-regular files are then rejected.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // One more byte than allowed tells a file that grew meanwhile.
    std::string text(maxBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // More bytes than maxBytes means the file grew after fstat; that counts as too big.
    if (got > maxBytes) {
        return std::nullopt;
    }
    text.resize(got);
    return text;
}

std::optional<uint64_t> RegularFileSize(const std::string& path) {
    struct stat st {};
    // Symlinks are followed; an empty path, a missing file or a folder gives nullopt.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(st.st_size);
}

bool IsCachedFile(const std::string& path, uint64_t expectedSize) {
    const auto size = RegularFileSize(path);
    // A size of zero is never cached; expectedSize 0 accepts any non-empty size.
    return size && *size > 0 && (expectedSize == 0 || *size == expectedSize);
}

// Appends to names without clearing it; "." and ".." and subfolders are skipped, while an entry
// whose stat fails, such as a broken link, is kept. -1 only when the folder cannot be opened.
int ListFiles(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return -1;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        std::string full = folder;
        full += "/";
        full += name;
        if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            continue;
        }
        names.push_back(name);
    }
    ::closedir(dir);
    return 0;
}

float GetFreeDiskByName(const std::string& path) {
    if (path.empty()) {
        return 0.0F;
    }
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) {
        return 0.0F;
    }
    const unsigned long long freeBytes = static_cast<unsigned long long>(vfs.f_bfree) *
                                         static_cast<unsigned long long>(vfs.f_frsize);
    // In GiB, counting blocks reserved for root: 5368709120 free bytes >> 20 is 5120 MiB, / 1024
    // gives 5.0.
    return static_cast<float>(static_cast<double>(freeBytes >> 20) / 1024.0);
}

std::optional<DiskSpace> DiskSpaceOf(const std::string& path) {
    struct statvfs vfs {};
    if (path.empty() || ::statvfs(path.c_str(), &vfs) != 0) {
        return std::nullopt;
    }
    // Available is what an unprivileged user may still use (f_bavail), the second value the whole
    // file system, both in bytes.
    return DiskSpace{static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize,
                     static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize};
}

// Creating files needs write and search (x) permission on the folder, for the real user as
// access() checks.
bool FolderWritable(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(folder.c_str(), W_OK | X_OK) == 0;
}

}  // namespace kova

#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Replaces the file whole or not at all: unique temp file in the same folder,
// write, fsync, rename over the target, fsync the folder. On any error the old
// file stays and the temp file is removed.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view data);

// Whole file as text, ending at the first NUL byte (binary junk is cut there).
// nullopt when the file cannot be opened.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// A small regular file whole, for reads that must never wait or swell: the
// open does not block (a FIFO, a device), anything but a regular file and a
// file over maxBytes give nullopt. Unlike ReadWholeFile, NUL bytes are kept.
std::optional<std::string> ReadSmallRegularFile(const std::filesystem::path& path, size_t maxBytes);

// Size of a regular file (a link is followed); nullopt for anything else:
// missing, a folder, a device.
std::optional<uint64_t> RegularFileSize(const std::string& path);

// Whether path holds a usable cached copy of an item: a regular file that is
// not empty and, when expectedSize is not 0, of exactly that size. A 0-byte
// file, a folder or a short file is not cached and is fetched again.
bool IsCachedFile(const std::string& path, uint64_t expectedSize = 0);

// Names of the non-directory entries of folder; 0, or -1 when it cannot be listed.
int ListFiles(const std::string& folder, std::vector<std::string>& names);

// Free space of the file system holding path, in GiB (all free bytes, not only
// those available to this user); 0 for an empty or unusable path.
float GetFreeDiskByName(const std::string& path);

// Bytes of the file system holding path: those this user may still write and
// the whole size. nullopt when it cannot be asked.
struct DiskSpace {
    uint64_t availableBytes = 0;
    uint64_t totalBytes = 0;
};
std::optional<DiskSpace> DiskSpaceOf(const std::string& path);
// Whether the folder exists and this user may make files in it.
bool FolderWritable(const std::string& folder);

}  // namespace kova

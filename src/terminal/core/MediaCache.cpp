/*
 * Manages the media folder and its download record, a file of names inside the folder that marks
 * what the terminal fetched. The free functions read and write the record under one process-wide
 * mutex and run the cleaner, which deletes only recorded files that no list names any more.
 * MediaCache applies them to its current folder and adds guarded per-path state for downloads of
 * the wrong length and for files that cannot be played. Every deletion also drops the file's
 * loudness entry.
 */
#include "terminal/core/MediaCache.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/Files.h"
#include "terminal/playback/Loudness.h"

namespace kova {
namespace fs = std::filesystem;

std::string InFolder(const std::string& folder, const std::string& name) {
    // Joined as text with no normalising, so a folder that ends in '/' gives a double slash.
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

bool IsPlainFile(const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a regular file is not plain; an error
    // also counts as not plain.
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

std::vector<std::string> PlainFiles(const std::string& folder) {
    std::vector<std::string> names;
    ListFiles(folder, names);
    // Names stay relative to the folder; only the test uses the full path.
    std::erase_if(names, [&](const std::string& n) { return !IsPlainFile(InFolder(folder, n)); });
    return names;
}

DiskSource RealDiskSource() {
    return DiskSource{[](const std::string& folder) { return GetFreeDiskByName(folder); },
                      [](const std::string& path) -> uint64_t {
                          std::error_code ec;
                          const uintmax_t size = fs::file_size(path, ec);
                          // A file whose size cannot be read counts as 0 bytes.
                          return ec ? 0 : size;
                      }};
}

namespace {

// One writer of the record at a time: the download worker appends while the
// cleaner rewrites it.
std::mutex g_recordMutex;

constexpr std::string_view kPartialSuffix = "_qx";

// The file a partial download becomes.
std::string WholeName(const std::string& name) {
    // "song.mp3_qx" becomes "song.mp3"; any other name stays as it is.
    return name.ends_with(kPartialSuffix) ? name.substr(0, name.size() - kPartialSuffix.size())
                                          : name;
}

std::set<std::string> ReadRecordLocked(const std::string& cacheFolder) {
    std::set<std::string> names;
    const auto text = ReadWholeFile(InFolder(cacheFolder, kDownloadRecord));
    // A missing or unreadable record gives an empty set, so no file counts as downloaded.
    if (!text) {
        return names;
    }
    // Every name is written after a line break and ends at the next one: a
    // line cut by a crash is either whole or has no break after it.
    size_t begin = 0;
    while (begin < text->size()) {
        const size_t end = text->find('\n', begin);
        // Text after the last line break is dropped, because it is a line cut short.
        if (end == std::string::npos) {
            break;
        }
        std::string name = text->substr(begin, end - begin);
        // Empty lines, left by the break each entry writes before itself, are skipped. A name
        // holding NUL or '/' is refused, so the record cannot name anything outside the folder.
        if (!name.empty() && name.find('\0') == std::string::npos &&
            name.find('/') == std::string::npos) {
            names.insert(std::move(name));
        }
        begin = end + 1;
    }
    return names;
}

}  // namespace

void RecordDownload(const std::string& cacheFolder, const std::string& name) {
    // The same names the reader refuses are refused here, plus CR and LF, which would split one
    // entry into two.
    if (name.empty() || name.find_first_of("\n\r/") != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return;
    }
    const std::lock_guard<std::mutex> lock(g_recordMutex);
    std::ofstream out(InFolder(cacheFolder, kDownloadRecord), std::ios::binary | std::ios::app);
    // Each entry has a line break on both sides, so one appended after a torn line still starts on
    // a fresh line: "\na.mp3\n\nb.mp3\n" reads back as a.mp3 and b.mp3.
    out << '\n' << name << '\n';
    out.flush();
    // A failure is only logged. The file then goes unrecorded, and the cleaner will not delete it.
    if (!out) {
        LOG(WARNING) << "CKOVAData::DownloadStep cannot record " << name << " in " << cacheFolder;
    }
}

std::set<std::string> ReadDownloadRecord(const std::string& cacheFolder) {
    const std::lock_guard<std::mutex> lock(g_recordMutex);
    return ReadRecordLocked(cacheFolder);
}

int ClearOldMusic(const std::string& cacheFolder, int saveMusicSizeMb,
                  const std::function<std::vector<std::string>()>& listUrls,
                  const DiskSource& disk) {
    KOVA_SCOPE_LOG("CKOVADlg::ClearOldMusicThread");
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    std::vector<std::string> names = PlainFiles(cacheFolder);
    // The record itself is left out of the size total and out of the deletions.
    std::erase(names, std::string(kDownloadRecord));
    const double freeGb = disk.freeGb(cacheFolder);
    uint64_t usedBytes = 0;
    for (const std::string& name : names) {
        usedBytes += disk.fileSize(InFolder(cacheFolder, name));
    }
    const double usedGb = static_cast<double>(usedBytes) / kGiB;
    // MB to GiB: a limit of 2048 gives 2.0.
    const double limitGb = saveMusicSizeMb / 1024.0;
    // Work is done only when the limit is more than the free space or the use is over the limit.
    // With a limit of 2.0, 10 free and 1.5 used, this returns 0 and listUrls is never called.
    if (!(limitGb > freeGb || usedGb > limitGb)) {
        return 0;
    }
    // The cache file names the lists give, looked up by name: a cache of
    // thousands against plans of tens of thousands stays linear.
    // A location with a query keeps its file both ways ("a.mp3?v=2"); only
    // the exact name makes a file from before the record the terminal's.
    std::unordered_set<std::string> exactNames;
    std::unordered_set<std::string> listedNames;
    // listUrls is called once, here.
    for (const std::string& url : listUrls()) {
        std::string name = UrlFileName(url);
        // For "a.mp3?v=2", listedNames gets both "a.mp3" and "a.mp3?v=2", while exactNames gets
        // only "a.mp3?v=2".
        if (const size_t query = name.find('?'); query != std::string::npos) {
            listedNames.insert(name.substr(0, query));
        }
        listedNames.insert(name);
        exactNames.insert(std::move(name));
    }
    const std::set<std::string> recordedBefore = ReadDownloadRecord(cacheFolder);
    std::set<std::string> adopted;
    int deleted = 0;
    for (const std::string& name : names) {
        const std::string whole = WholeName(name);
        // A partial of an item still listed keeps its bytes for the resume.
        const bool inUse = listedNames.contains(whole);
        // A file the record does not name is never deleted. It joins the record only if it is
        // whole, not a partial, and some list names it exactly.
        if (recordedBefore.count(whole) == 0) {
            if (whole == name && exactNames.contains(name)) {
                adopted.insert(name);
            }
            continue;
        }
        // A file that is recorded and still listed stays, whether whole or partial.
        if (inUse) {
            continue;
        }
        std::error_code ec;
        if (fs::remove(InFolder(cacheFolder, name), ec)) {
            // The loudness entry is dropped only after the file was actually removed.
            DropLoudnessOf(cacheFolder, InFolder(cacheFolder, name));
            ++deleted;
        } else {
            LOG(WARNING) << "CKOVADlg::ClearOldMusicThread cannot delete " << name << ": "
                         << ec.message();
        }
    }
    {
        // Names recorded meanwhile stay; a name whose file and partial are
        // both gone is dropped.
        const std::lock_guard<std::mutex> lock(g_recordMutex);
        // The record is read again under the lock because the download worker may have added names
        // during the scan; the rewrite starts from this fresh copy.
        const std::set<std::string> now = ReadRecordLocked(cacheFolder);
        std::set<std::string> keep = now;
        keep.insert(adopted.begin(), adopted.end());
        // Only names known at the start can be dropped, and only when neither the file nor its
        // "_qx" partial is still there; newer names stay even without a file.
        std::erase_if(keep, [&](const std::string& name) {
            return recordedBefore.count(name) != 0 && !IsPlainFile(InFolder(cacheFolder, name)) &&
                   !IsPlainFile(InFolder(cacheFolder, name + std::string(kPartialSuffix)));
        });
        std::string text;
        for (const std::string& name : keep) {
            // Uses the same framing as RecordDownload, so the reader parses the rewritten record
            // the same way.
            text += '\n' + name + '\n';
        }
        // The record is rewritten only when it changed, and atomically, so a crash leaves either
        // the old record or the new one.
        if (keep != now && !WriteFileAtomic(InFolder(cacheFolder, kDownloadRecord), text)) {
            LOG(WARNING) << "CKOVADlg::ClearOldMusicThread cannot rewrite " << kDownloadRecord;
        }
    }
    LOG(INFO) << "CKOVADlg::ClearOldMusicThread deleted " << deleted << " of " << names.size()
              << ", took " << adopted.size() << " earlier downloads into the record";
    return deleted;
}

std::string MediaCache::PathForUrl(const std::string& url, bool& isLocal) const {
    // The decoded text decides whether this is a local path, but the cache file name is taken from
    // the raw URL.
    std::string text = UrlUTF8Decode(url);
    if (IsLocalPath(text)) {
        isLocal = true;
        return text;
    }
    // Text with no slash yields an empty path, marked local.
    if (text.find('/') == std::string::npos) {
        isLocal = true;  // neither a location nor an absolute path: no file
        return {};
    }
    isLocal = false;
    const std::string name = UrlFileName(url);
    // An empty file name from UrlFileName gives an empty path, not the folder itself.
    return name.empty() ? std::string() : InFolder(Folder(), name);
}

void MediaCache::NoteDownload(const std::string& path) {
    const fs::path file(path);
    // The name is recorded in the path's own parent folder, which need not be Folder().
    RecordDownload(file.parent_path().string(), file.filename().string());
}

bool MediaCache::IsOurDownload(const std::string& path) const {
    // lexically_normal resolves "." and ".." as text, so "dir/../x" is compared as "x".
    const fs::path file = fs::path(path).lexically_normal();
    fs::path folder = fs::path(Folder()).lexically_normal();
    // A folder that ends in '/' normalises to an empty file name; taking its parent makes it equal
    // to the file's parent_path.
    if (!folder.has_filename()) {
        folder = folder.parent_path();  // "…/KOVAVideo/"
    }
    if (folder.empty() || file.parent_path() != folder || !IsPlainFile(file.string())) {
        return false;
    }
    // The record is checked by the bare file name.
    return ReadDownloadRecord(folder.string()).count(file.filename().string()) != 0;
}

bool MediaCache::Delete(const std::string& path, const char* why) const {
    std::error_code ec;
    // fs::remove also returns false, with no error code, when the file was already gone; that case
    // is logged as a failure to delete.
    if (fs::remove(path, ec)) {
        LOG(ERROR) << "MediaCache " << path << " " << why << ", deleted";
        DropLoudnessOf(Folder(), path);
        return true;
    }
    LOG(ERROR) << "MediaCache cannot delete " << path << " (" << why << "): " << ec.message();
    return false;
}

void MediaCache::DropIncomplete(int status, const std::string& path, uint64_t fileSize) {
    const auto size = RegularFileSize(path);
    // Acts only on a 200 reply, a regular file whose size is known, and a size that IsCachedFile
    // does not accept.
    if (status != 200 || !size || IsCachedFile(path, fileSize)) {
        return;
    }
    // An empty file, or one the service gave no size for, is never kept. With a size of 5000
    // named: a first 4800-byte download is remembered and deleted, a second 4800 is kept, and a
    // second of 4900 replaces the memory and is deleted again.
    if (*size != 0 && fileSize != 0) {
        bool again = false;
        m_otherLength.Update([&](std::map<std::string, uint64_t>& seen) {
            const auto [it, first] = seen.emplace(path, *size);
            again = !first && it->second == *size;
            it->second = *size;
        });
        if (again) {
            LOG(ERROR) << "MediaCache " << path << " came whole twice with " << *size
                       << " bytes where the service names " << fileSize << ": kept";
            m_keptLength.Update([&](std::map<std::string, uint64_t>& kept) { kept[path] = *size; });
            return;
        }
    }
    const std::string why =
        "downloaded with " + std::to_string(*size) + " bytes" +
        (fileSize != 0 ? " where " + std::to_string(fileSize) + " were due" : "");
    // Only a recorded download inside the folder is deleted; any other file is left in place.
    if (IsOurDownload(path)) {
        Delete(path, why.c_str());
    }
}

bool MediaCache::IsCached(const std::string& path, uint64_t fileSize) const {
    if (IsCachedFile(path, fileSize)) {
        return true;
    }
    // The map is copied out of its guard; a kept path counts only while the file still has exactly
    // the kept length.
    const auto kept = m_keptLength.Get();
    const auto it = kept.find(path);
    return it != kept.end() && RegularFileSize(path) == it->second;
}

bool MediaCache::DiscardUnplayable(const std::string& path) {
    if (!IsOurDownload(path)) {
        return false;  // the shop's own file, or nothing of the folder
    }
    // A steady clock, so changes to the wall clock do not shorten or stretch the wait.
    const auto now = std::chrono::steady_clock::now();
    bool due = false;
    m_discarded.Update([&](std::map<std::string, std::chrono::steady_clock::time_point>& done) {
        const auto [it, first] = done.try_emplace(path, now);
        // The first discard of a path is due at once; a repeat is due only after kRediscardAfter.
        // Deleted at 0 minutes, the file is refused again at 3 and deleted again at 11.
        due = first || now - it->second >= kRediscardAfter;
        if (due) {
            it->second = now;
        }
    });
    // The time is stamped even if the deletion then fails.
    return due && Delete(path, "could not be played, to fetch it again");
}

int MediaCache::ClearDownloads() {
    const std::string folder = Folder();
    const std::set<std::string> recorded = ReadDownloadRecord(folder);
    int deleted = 0;
    for (const std::string& name : PlainFiles(folder)) {
        // A partial counts under its whole name. A file the record does not name is never deleted,
        // and the record is not rewritten here.
        if (recorded.count(WholeName(name)) != 0) {
            std::error_code ec;
            if (fs::remove(InFolder(folder, name), ec)) {
                DropLoudnessOf(folder, InFolder(folder, name));
                ++deleted;
            }
        }
    }
    LOG(INFO) << "MediaCache::ClearDownloads deleted " << deleted
              << " downloaded files; the shop's own files stay";
    return deleted;
}

int64_t MediaCache::DownloadCap(uint64_t fileSize, int saveMusicSizeMb,
                                const DiskSource& disk) const {
    constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;
    // GiB to bytes: 1.5 GiB free gives 1610612736 bytes, and the 32 MiB floor comes off that.
    const auto freeBytes = static_cast<int64_t>(static_cast<double>(disk.freeGb(Folder())) * kGiB);
    const int64_t room = freeBytes - kFreeFloorBytes;
    if (room <= 0) {
        return 0;
    }
    // A limit of 2048 MB gives a share of 512 MiB. A limit below 1 counts as 1 MB, giving 256 KiB.
    const int64_t share = (int64_t{std::max(saveMusicSizeMb, 1)} << 20) / kShareOfLimit;
    // The service's size is used when known, else the share, and either is cut to the room left:
    // with 100 MiB of room, no size named and a 512 MiB share, the cap is 100 MiB.
    const int64_t cap = fileSize != 0 ? static_cast<int64_t>(fileSize) : share;
    return std::min(cap, room);
}

int MediaCache::Clean(int saveMusicSizeMb,
                      const std::function<std::vector<std::string>()>& listUrls,
                      const DiskSource& disk) const {
    // The folder is read once, when the call is made.
    return ClearOldMusic(Folder(), saveMusicSizeMb, listUrls, disk);
}

}  // namespace kova

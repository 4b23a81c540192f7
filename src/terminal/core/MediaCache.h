#pragma once
// The media folder ("KOVAVideo") and what the terminal put there.
//
// Owns: the folder's path, the names of media files in it (from their
// locations), the download record and every deletion in the folder. The
// cleaner, a download that came out wrong, a file the engine cannot play and
// the "ClearMusic" command all delete through here.
// Threads: every call is safe from any thread.
// Never: deletes a file the terminal did not download (the shop's own files
// beside the downloads stay), anything below a sub-folder, or a link.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Guarded.h"

namespace kova {

// folder + "/" + name.
std::string InFolder(const std::string& folder, const std::string& name);
// Only plain files are measured or deleted: a link could point anywhere.
bool IsPlainFile(const std::string& path);
// The plain files directly in folder (no links, no sub-folders).
std::vector<std::string> PlainFiles(const std::string& folder);

// Disk figures of the media folder.
struct DiskSource {
    // Free space of the file system holding the folder, in GiB.
    std::function<float(const std::string& folder)> freeGb;
    // Size of one cached file in bytes.
    std::function<uint64_t(const std::string& path)> fileSize;
};
DiskSource RealDiskSource();

// The media folder may hold the shop's own files: the cleaner deletes only
// what the terminal downloaded. The download worker records each file's name
// (one a line, in kDownloadRecord inside the folder) before it fetches it.
inline constexpr const char* kDownloadRecord = ".kova-downloads";
// Appends name to the folder's record; a name with a line break is not
// recorded (such a file is never deleted).
void RecordDownload(const std::string& cacheFolder, const std::string& name);
// The recorded names; a missing or garbled record gives what it can.
std::set<std::string> ReadDownloadRecord(const std::string& cacheFolder);

// When the cache is over its limit ("savemusicsize" MB) or the limit is more
// than the disk has free, deletes every downloaded file (and its partial
// "_qx") whose name no list location holds. A cache from before the record
// has files the record does not name: those a list location names exactly
// are taken into the record (the terminal fetched them), every other file is
// left alone. listUrls is called only then. Returns how many were deleted.
int ClearOldMusic(const std::string& cacheFolder, int saveMusicSizeMb,
                  const std::function<std::vector<std::string>()>& listUrls,
                  const DiskSource& disk);

class MediaCache {
  public:
    std::string Folder() const { return m_folder.Get(); }
    // The folder now in use; the caller has made it.
    void SetFolder(const std::string& folder) { m_folder.Set(folder); }

    // Cache file of a media URL; isLocal for an absolute local path, which is
    // its own file. Empty when the URL names no safe file in the folder.
    std::string PathForUrl(const std::string& url, bool& isLocal) const;
    // A file about to be downloaded to path: recorded as the terminal's.
    void NoteDownload(const std::string& path);
    // A 200 reply that left an empty file, or one of another size than the
    // service named (fileSize, 0: not named), would count as cached for ever:
    // it goes so that the next request fetches the item again. A second whole
    // download of the same other length is kept: the service's size is wrong,
    // and fetching it again would loop for ever (logged once).
    void DropIncomplete(int status, const std::string& path, uint64_t fileSize);
    // Whether path holds the item: IsCachedFile, or the length two whole
    // downloads agreed on against the service's size.
    bool IsCached(const std::string& path, uint64_t fileSize) const;
    // A downloaded file the engine could not play goes, so that the next
    // pick fetches it again; the same file at most once in kRediscardAfter,
    // so a file the service never mends is not fetched in a loop, and one it
    // mends is fetched again. True when it was deleted.
    bool DiscardUnplayable(const std::string& path);
    static constexpr std::chrono::minutes kRediscardAfter{10};
    // Every file the terminal downloaded; how many went.
    int ClearDownloads();
    // The most bytes one download may bring: its size when the service names
    // it (a longer body is no longer that item), else kShareOfLimit of the
    // cache limit; never past kFreeFloorBytes of free disk. 0: no room.
    int64_t DownloadCap(uint64_t fileSize, int saveMusicSizeMb, const DiskSource& disk) const;
    static constexpr int kShareOfLimit = 4;  // a quarter
    static constexpr int64_t kFreeFloorBytes = int64_t{32} << 20;

    // The cleaner over this folder (ClearOldMusic).
    int Clean(int saveMusicSizeMb, const std::function<std::vector<std::string>()>& listUrls,
              const DiskSource& disk) const;

  private:
    // A regular file right in the folder that the terminal downloaded.
    bool IsOurDownload(const std::string& path) const;
    bool Delete(const std::string& path, const char* why) const;

    Guarded<std::string> m_folder;
    Guarded<std::map<std::string, std::chrono::steady_clock::time_point>> m_discarded;
    // Whole downloads whose length differed from the service's: the length
    // seen once, then the length kept.
    Guarded<std::map<std::string, uint64_t>> m_otherLength;
    Guarded<std::map<std::string, uint64_t>> m_keptLength;
};

}  // namespace kova

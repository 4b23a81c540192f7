#pragma once
// Unpacks the update package. Every entry must stay inside the output folder:
// an absolute name or one that climbs out with ".." fails the whole unpacking.
// No entry is written past the size the archive declares for it, so the
// declared sizes bound what unpacking can put on the disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kova {

class CUnzipper {
  public:
    CUnzipper() = default;
    ~CUnzipper();
    CUnzipper(const CUnzipper&) = delete;
    CUnzipper& operator=(const CUnzipper&) = delete;

    // Closes any open archive and opens zipPath; its folder becomes the
    // default output folder.
    bool OpenZip(const std::filesystem::path& zipPath);
    void CloseZip();
    // Extracts every entry below outDir (created when missing); false on the
    // first entry that fails, or for an archive without entries.
    bool UnzipTo(const std::filesystem::path& outDir);
    bool Unzip() { return UnzipTo(m_defaultOut); }

    // The sum of the sizes the open archive declares for its entries;
    // nullopt when nothing is open or its directory cannot be read.
    std::optional<uint64_t> UnpackedSize();

    // One entry as the archive's directory describes it.
    struct EntryInfo {
        std::string name;   // as stored
        bool dir = false;   // a folder entry
        uint64_t size = 0;  // declared unpacked size
    };
    // Streams an entry's data to sink in chunks; false when the data cannot be
    // read whole (damaged, or longer than declared).
    using ReadEntry = std::function<bool(const std::function<void(const char*, size_t)>& sink)>;
    // Calls visit for every entry in order, with a reader of its data; stops
    // at the first visit that returns false. False when the archive cannot be
    // read or a visit returned false.
    bool VisitEntries(const std::function<bool(const EntryInfo&, const ReadEntry&)>& visit);

    // The relative path an entry name stands for, with "\" read as "/"; empty
    // when the name is absolute, climbs out with "..", or names nothing.
    static std::filesystem::path SafeEntryPath(const std::string& entryName);

  private:
    bool ExtractCurrent(const std::filesystem::path& outDir);

    void* m_zip = nullptr;  // unzFile
    std::filesystem::path m_defaultOut;
};

}  // namespace kova

// The update package: an archive in a scratch folder is unpacked into "out"
// beside it. Whatever the archive holds, nothing appears outside "out", no
// link is made, and no more is written than the archive declares.
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "update/Unzipper.h"

namespace {

namespace fs = std::filesystem;

// Bytes of regular files below folder; aborts on anything but files and folders.
uint64_t CheckTree(const fs::path& folder) {
    uint64_t total = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::file_status st = fs::symlink_status(entry.path());
        FUZZ_CHECK(fs::is_regular_file(st) || fs::is_directory(st));
        if (fs::is_regular_file(st)) {
            total += fs::file_size(entry.path());
        }
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const kova::fuzz::ScratchDir dir("zip");
    static const bool quiet = (kova::fuzz::QuietLogs(), true);
    (void)quiet;
    const fs::path zip = dir.Path() / "KOVA_Update.zip";
    const fs::path out = dir.Path() / "out";
    kova::fuzz::WriteBytes(zip, std::string_view(reinterpret_cast<const char*>(data), size));

    kova::CUnzipper unzipper;
    if (unzipper.OpenZip(zip)) {
        const auto declared = unzipper.UnpackedSize();
        const bool ok = unzipper.UnzipTo(out);
        unzipper.CloseZip();
        FUZZ_CHECK(!ok || declared.has_value());
        if (fs::exists(out)) {
            const uint64_t written = CheckTree(out);
            FUZZ_CHECK(!declared || written <= *declared);
        }
    }
    // The scratch folder holds the archive and "out", nothing else.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        FUZZ_CHECK(entry.path() == zip || entry.path() == out);
    }
    std::error_code ec;
    fs::remove_all(out, ec);
    FUZZ_CHECK(!ec);
    return 0;
}

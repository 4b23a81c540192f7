#pragma once
// Whether an update package comes from whoever holds one of the trusted
// signing keys, unchanged. The package's root holds "manifest.json" (the
// version and every other entry with its size and SHA-256) and "manifest.sig"
// (the Ed25519 signature of the manifest's exact bytes, base64, one line).
#include <filesystem>
#include <string>
#include <vector>

namespace kova {

inline constexpr const char* kManifestName = "manifest.json";
inline constexpr const char* kManifestSigName = "manifest.sig";
// Root's keys, installed with the package; the program folder may add its own.
inline constexpr const char* kSystemUpdateKeyDir = "/usr/lib/kova/update-keys";
inline constexpr const char* kUpdateKeyFolder = "update-keys";

enum class PackageCheck {
    Good,             // signed by a trusted key and whole
    NotChecked,       // no trusted key: installed as it is
    Unsigned,         // no manifest or no signature
    BadSignature,     // no trusted key verifies the manifest
    BadManifest,      // signed, but not a manifest this updater reads
    VersionMismatch,  // the manifest's version is not the one offered
    UnlistedEntry,    // an entry the manifest does not list
    MissingEntry,     // a listed entry the package lacks
    SizeMismatch,     // an entry of another size than listed
    HashMismatch,     // an entry with other contents than listed
    Unreadable,       // the archive cannot be read
};

struct PackageVerdict {
    PackageCheck check = PackageCheck::Unreadable;
    std::string detail;  // for the log: the entry, the versions, the key files
    bool Installable() const {
        return check == PackageCheck::Good || check == PackageCheck::NotChecked;
    }
};

// The reason in a log line ("signature verified by no trusted key").
const char* Describe(PackageCheck check);
// The key of the reason's text in the updater window's skin section.
const char* SkinKey(PackageCheck check);

// The PEM files ("*.pem") of the folders, in name order. A folder that is
// missing holds none.
std::vector<std::filesystem::path> TrustedKeyFiles(const std::vector<std::filesystem::path>& dirs);

// Checks the package against the keys in keyFiles and the version offered.
// With no key file at all the verdict is NotChecked; a key file that does not
// read as an Ed25519 public key still counts as present (so a damaged key
// never turns checking off) but verifies nothing.
PackageVerdict CheckPackage(const std::filesystem::path& zipPath,
                            const std::vector<std::filesystem::path>& keyFiles, int versionOffered);

}  // namespace kova

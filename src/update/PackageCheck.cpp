/*
 * Decides whether an update archive may be installed by checking it against Ed25519 public keys
 * read from PEM files. CheckPackage loads the keys, then visits the archive twice: first to read
 * the root manifest and its signature, which must verify under at least one key and carry the
 * offered version and a well-formed file list; then to match every other file entry against that
 * list by size and SHA-256. The first failing step decides the returned PackageCheck and its
 * detail text, which Describe and SkinKey turn into a message and a skin string key. An empty key
 * list skips every check.
 */
#include "update/PackageCheck.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/Files.h"
#include "update/Unzipper.h"

namespace kova {
namespace {

namespace fs = std::filesystem;

// Far past any real manifest or signature line; a bigger one is not read.
constexpr size_t kManifestLimit = size_t{8} * 1024 * 1024;
// A 64-byte signature is 88 base64 characters, so this leaves room for surrounding blanks.
constexpr size_t kSigLimit = 4096;
constexpr size_t kKeyFileLimit = size_t{64} * 1024;
constexpr size_t kEd25519SigBytes = 64;
constexpr size_t kSha256Bytes = 32;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Returns null for a missing, oversized or unreadable file, for text holding no PEM public key,
// and for any key type other than Ed25519; a file_size error also fails the load because ec is
// tested after it.
Pkey ReadPublicKey(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kKeyFileLimit || ec) {
        return nullptr;
    }
    const auto text = ReadWholeFile(file);
    if (!text) {
        return nullptr;
    }
    // The BIO only reads text's buffer, which stays alive until after BIO_free.
    BIO* bio = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
    if (bio == nullptr) {
        return nullptr;
    }
    Pkey key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        return nullptr;
    }
    return key;
}

// Strict base64 of one line (surrounding blanks and a line end allowed).
std::optional<std::string> DecodeBase64(std::string text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.back())) {
        text.pop_back();
    }
    const auto first = std::find_if_not(text.begin(), text.end(), blank);
    text.erase(text.begin(), first);
    // Unbroken base64 comes in groups of four characters giving three bytes each, so any other
    // length is refused; 88 characters give a 66-byte buffer.
    if (text.empty() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string out(text.size() / 4 * 3, '\0');
    // EVP_DecodeBlock returns -1 for a character outside the base64 alphabet.
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t pad = 0;
    // Example: a 64-byte signature ends in "==", the decode reports 66 bytes, pad is 2 and the
    // result keeps 64.
    while (pad < 2 && text[text.size() - 1 - pad] == '=') {
        ++pad;
    }
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// Ed25519 goes through the one-shot DigestVerify with no digest named, as that key type needs; a
// null context or any failed step counts as not verified.
bool Verifies(EVP_PKEY* key, const std::string& message, const std::string& sig) {
    const MdCtx ctx(EVP_MD_CTX_new());
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()),
                            sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// Two lower-case digits per byte, high nibble first, to match the manifest's lowered hash; byte
// 0xA5 gives "a5".
std::string Hex(const unsigned char* bytes, size_t n) {
    static constexpr std::array<char, 16> kDigits = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                     '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4U];
        out += kDigits[bytes[i] & 0xfU];
    }
    return out;
}

// ASCII-only lowering, so hashes written in upper case still match.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return s;
}

// seen is set when the second pass meets this path; it catches a second entry with the same path
// and, at the end, listed files that never appeared.
struct Listed {
    uint64_t size = 0;
    std::string sha256;  // lower-case hex
    bool seen = false;
};

PackageVerdict Verdict(PackageCheck check, std::string detail = {}) {
    return {check, std::move(detail)};
}

// The root entries "manifest.json" and "manifest.sig", read whole.
struct SignedPart {
    std::optional<std::string> manifest;
    std::optional<std::string> sig;
};

// The callback cannot stop the read, so once over limit it drops further chunks and the result is
// refused; out is set only after a whole read within limit, and a false return ends the visit as
// unreadable.
bool ReadSmallEntry(const CUnzipper::ReadEntry& read, size_t limit,
                    std::optional<std::string>& out) {
    std::string data;
    bool tooBig = false;
    const bool whole = read([&](const char* p, size_t n) {
        if (data.size() + n > limit) {
            tooBig = true;
            return;
        }
        data.append(p, n);
    });
    if (!whole || tooBig) {
        return false;
    }
    out = std::move(data);
    return true;
}

// Reads the manifest's file list; false when it is not the expected shape or
// lists a path twice.
bool ReadFileList(const Json::Value& files, std::map<std::string, Listed>& listed,
                  std::string& why) {
    if (!files.isArray()) {
        why = "\"files\" is not a list";
        return false;
    }
    for (const Json::Value& f : files) {
        if (!f.isObject() || !f["path"].isString() || !f["size"].isIntegral() ||
            f["size"].asLargestInt() < 0 || !f["sha256"].isString()) {
            why = "a file without path, size or sha256";
            return false;
        }
        // Listed paths are normalised by SafeEntryPath exactly as archive entry names are in the
        // second pass, so the map keys compare equal; an empty result is refused.
        const fs::path rel = CUnzipper::SafeEntryPath(f["path"].asString());
        const std::string hash = Lower(f["sha256"].asString());
        // A SHA-256 hash must be exactly 64 hex digits after lowering.
        if (rel.empty() || hash.size() != kSha256Bytes * 2 ||
            hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
            why = "bad path or hash for \"" + f["path"].asString() + "\"";
            return false;
        }
        Listed item;
        // Non-negative was checked above, so the unsigned read keeps the value.
        item.size = static_cast<uint64_t>(f["size"].asLargestUInt());
        item.sha256 = hash;
        // Two spellings that normalise to the same path count as a duplicate.
        if (!listed.emplace(rel.string(), item).second) {
            why = "\"" + rel.string() + "\" listed twice";
            return false;
        }
    }
    return true;
}

}  // namespace

const char* Describe(PackageCheck check) {
    switch (check) {
        case PackageCheck::Good:
            return "signature and contents verified";
        case PackageCheck::NotChecked:
            return "no trusted update key: package not checked";
        case PackageCheck::Unsigned:
            return "package is not signed (no manifest.json or manifest.sig)";
        case PackageCheck::BadSignature:
            return "signature verified by no trusted key";
        case PackageCheck::BadManifest:
            return "manifest cannot be read";
        case PackageCheck::VersionMismatch:
            return "manifest is for another version";
        case PackageCheck::UnlistedEntry:
            return "package holds a file its manifest does not list";
        case PackageCheck::MissingEntry:
            return "package lacks a file its manifest lists";
        case PackageCheck::SizeMismatch:
            return "a file's size differs from its manifest";
        case PackageCheck::HashMismatch:
            return "a file's contents differ from its manifest";
        case PackageCheck::Unreadable:
            return "package cannot be read";
    }
    // Reached only for a value outside the named enumerators.
    return "package refused";
}

// Every contents failure shares one key; Good, NotChecked and Unreadable all fall through to the
// unreadable key.
const char* SkinKey(PackageCheck check) {
    switch (check) {
        case PackageCheck::Unsigned:
            return "refusedunsigned";
        case PackageCheck::BadSignature:
            return "refusedsignature";
        case PackageCheck::VersionMismatch:
            return "refusedversion";
        case PackageCheck::BadManifest:
        case PackageCheck::UnlistedEntry:
        case PackageCheck::MissingEntry:
        case PackageCheck::SizeMismatch:
        case PackageCheck::HashMismatch:
            return "refusedcontents";
        case PackageCheck::Good:
        case PackageCheck::NotChecked:
        case PackageCheck::Unreadable:
            break;
    }
    return "refusedunreadable";
}

// Folders are taken in the given order and each one's .pem files sorted by path; a missing or
// unreadable folder adds nothing.
std::vector<fs::path> TrustedKeyFiles(const std::vector<fs::path>& dirs) {
    std::vector<fs::path> files;
    for (const auto& dir : dirs) {
        std::vector<fs::path> here;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".pem") {
                here.push_back(it->path());
            }
        }
        std::sort(here.begin(), here.end());
        files.insert(files.end(), here.begin(), here.end());
    }
    return files;
}

PackageVerdict CheckPackage(const fs::path& zipPath, const std::vector<fs::path>& keyFiles,
                            int versionOffered) {
    // With key files listed but none loadable the package is still examined, and a signed one then
    // ends in BadSignature since no key can verify it.
    if (keyFiles.empty()) {
        return Verdict(PackageCheck::NotChecked);
    }
    std::vector<Pkey> keys;
    for (const auto& file : keyFiles) {
        if (Pkey key = ReadPublicKey(file)) {
            keys.push_back(std::move(key));
        } else {
            // An unusable key file is only logged; the keys that did load still verify.
            LOG(ERROR) << "CUpdateDlg::CheckPackage " << file.string()
                       << " is no Ed25519 public key in PEM form; it verifies nothing";
        }
    }

    CUnzipper zip;
    if (!zip.OpenZip(zipPath)) {
        return Verdict(PackageCheck::Unreadable);
    }
    // First pass: the signed manifest, wherever it sits in the archive.
    SignedPart part;
    // Only the first entry named as the manifest or the signature is read; a later one with the
    // same path is skipped here and in the second pass.
    bool readable =
        zip.VisitEntries([&](const CUnzipper::EntryInfo& e, const CUnzipper::ReadEntry& read) {
            if (e.dir) {
                return true;
            }
            const std::string rel = CUnzipper::SafeEntryPath(e.name).string();
            if (rel == kManifestName && !part.manifest) {
                return ReadSmallEntry(read, kManifestLimit, part.manifest);
            }
            if (rel == kManifestSigName && !part.sig) {
                return ReadSmallEntry(read, kSigLimit, part.sig);
            }
            return true;
        });
    if (!readable) {
        return Verdict(PackageCheck::Unreadable, "manifest or signature unreadable");
    }
    if (!part.manifest || !part.sig) {
        return Verdict(PackageCheck::Unsigned);
    }
    const auto sig = DecodeBase64(*part.sig);
    if (!sig || sig->size() != kEd25519SigBytes) {
        return Verdict(PackageCheck::BadSignature, "manifest.sig is no base64 Ed25519 signature");
    }
    // The stored manifest bytes are verified before any parsing, so nothing from an unverified
    // manifest is used.
    if (std::none_of(keys.begin(), keys.end(),
                     [&](const Pkey& key) { return Verifies(key.get(), *part.manifest, *sig); })) {
        // The detail counts key files given, including any that failed to load.
        return Verdict(PackageCheck::BadSignature,
                       std::to_string(keyFiles.size()) + " trusted key file(s)");
    }

    Json::Value manifest;
    if (!ParseJson(*part.manifest, manifest) || !manifest.isObject() ||
        !manifest["version"].isIntegral()) {
        return Verdict(PackageCheck::BadManifest, "no object with a whole \"version\"");
    }
    // A validly signed manifest for any other version is refused.
    if (manifest["version"].asLargestInt() != versionOffered) {
        return Verdict(PackageCheck::VersionMismatch,
                       "manifest " + std::to_string(manifest["version"].asLargestInt()) +
                           ", offered " + std::to_string(versionOffered));
    }
    std::map<std::string, Listed> listed;
    std::string why;
    if (!ReadFileList(manifest["files"], listed, why)) {
        return Verdict(PackageCheck::BadManifest, why);
    }

    // Second pass: every other entry listed once, with its size and hash.
    PackageVerdict refused = Verdict(PackageCheck::Good);
    readable =
        zip.VisitEntries([&](const CUnzipper::EntryInfo& e, const CUnzipper::ReadEntry& read) {
            if (e.dir) {
                return true;
            }
            const std::string rel = CUnzipper::SafeEntryPath(e.name).string();
            // The manifest and its signature are not listed in the manifest itself.
            if (rel == kManifestName || rel == kManifestSigName) {
                return true;
            }
            const auto it = listed.find(rel);
            // An entry whose path normalises to empty, is not listed, or repeats a path already
            // seen is refused.
            if (rel.empty() || it == listed.end() || it->second.seen) {
                refused = Verdict(PackageCheck::UnlistedEntry, e.name);
                return false;
            }
            it->second.seen = true;
            // The archive's recorded size is checked before reading, and the bytes actually read
            // are checked again below, so either disagreeing with the manifest refuses the entry.
            if (e.size != it->second.size) {
                refused = Verdict(PackageCheck::SizeMismatch,
                                  e.name + ": " + std::to_string(e.size) + " bytes, listed " +
                                      std::to_string(it->second.size));
                return false;
            }
            // A fresh digest context for each entry.
            const MdCtx ctx(EVP_MD_CTX_new());
            if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
                refused = Verdict(PackageCheck::Unreadable, "no SHA-256");
                return false;
            }
            uint64_t size = 0;
            if (!read([&](const char* p, size_t n) {
                    size += n;
                    EVP_DigestUpdate(ctx.get(), p, n);
                })) {
                refused = Verdict(PackageCheck::Unreadable, e.name);
                return false;
            }
            std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
            unsigned int len = 0;
            EVP_DigestFinal_ex(ctx.get(), digest.data(), &len);
            if (size != it->second.size) {
                refused = Verdict(PackageCheck::SizeMismatch, e.name);
                return false;
            }
            if (Hex(digest.data(), len) != it->second.sha256) {
                refused = Verdict(PackageCheck::HashMismatch, e.name);
                return false;
            }
            return true;
        });
    // A refusal set inside the visit wins over the visit's false result, which that refusal
    // causes.
    if (refused.check != PackageCheck::Good) {
        return refused;
    }
    if (!readable) {
        return Verdict(PackageCheck::Unreadable);
    }
    // Every listed file must have appeared; the first missing one in path order is reported.
    for (const auto& [path, item] : listed) {
        if (!item.seen) {
            return Verdict(PackageCheck::MissingEntry, path);
        }
    }
    return Verdict(PackageCheck::Good);
}

}  // namespace kova

/*
 * Checks a typed administrator password against a stored PBKDF2-HMAC-SHA256 value, and builds such
 * values. A stored text is split on '$' into scheme, iteration count, hex salt and hex key, and
 * ParseStored checks all four. Derive then recomputes the key from the typed text with that salt
 * and count, and the two keys are compared in constant time. MakeAdminPasswordHash runs the same
 * Derive under the same bounds and joins the parts with ToHex, so a non-empty value it returns
 * reads back through ParseStored.
 */
#include "terminal/dialogs/AdminPassword.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <vector>

#include "base/Log.h"

namespace kova {
namespace {

constexpr const char* kScheme = "pbkdf2-sha256";
// The SHA-256 output size; a stored key of any other length is refused.
constexpr size_t kKeyBytes = 32;
// Bounds that keep a garbled file from stalling the GUI thread.
constexpr int kMinIterations = 1000;
constexpr int kMaxIterations = 2000000;
// The default password as shipped, hashed.
constexpr const char* kDefaultHash =
    "pbkdf2-sha256$100000$34fd786f7d1ebd8406bda5504d0811be$"
    "f3c813fd41771fd46ffb497efc3e02cadb609876175868520a1f35e94ba59e5b";

// Lower-case hex, two digits per byte, high nibble first: the byte 0x3A gives "3a".
std::string ToHex(const unsigned char* data, size_t size) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
    return out;
}

// Only a non-empty, even length passes; on a later failure out keeps the bytes read up to that
// point.
bool FromHex(const std::string& text, std::vector<unsigned char>& out) {
    if (text.empty() || text.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        // from_chars stops at the first non-hex character, so "3z" ends after one character and
        // fails the end check.
        const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (ec != std::errc() || end != text.data() + i + 2) {
            return false;
        }
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

bool Derive(const std::string& password, const unsigned char* salt, size_t saltSize, int iterations,
            unsigned char* key, size_t keySize) {
    // OpenSSL returns 1 on success; the sizes are narrowed to int as its signature needs.
    return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt,
                             static_cast<int>(saltSize), iterations, EVP_sha256(),
                             static_cast<int>(keySize), key) == 1;
}

struct StoredHash {
    int iterations = 0;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> key;
};

bool ParseStored(const std::string& stored, StoredHash& out) {
    std::vector<std::string> parts;
    size_t from = 0;
    // Splits at every '$': "a$b$c$d" gives four parts, and a trailing '$' adds an empty fifth
    // part, which the count check refuses.
    for (size_t at = stored.find('$'); at != std::string::npos; at = stored.find('$', from)) {
        parts.push_back(stored.substr(from, at - from));
        from = at + 1;
    }
    parts.push_back(stored.substr(from));
    if (parts.size() != 4 || parts[0] != kScheme) {
        return false;
    }
    const std::string& n = parts[1];
    // The whole count must be digits: a sign, a space or trailing text fails the end check. The
    // bounds keep derivation time limited.
    const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), out.iterations);
    return ec == std::errc() && end == n.data() + n.size() && out.iterations >= kMinIterations &&
           out.iterations <= kMaxIterations && FromHex(parts[2], out.salt) &&
           FromHex(parts[3], out.key) && out.key.size() == kKeyBytes;
}

}  // namespace

bool AdminPasswordMatches(const std::string& typed, const std::string& stored) {
    // An empty entry is refused before any hashing is done.
    if (typed.empty()) {
        return false;
    }
    StoredHash hash;
    // An empty setting falls back to the built-in hash.
    if (!ParseStored(stored.empty() ? kDefaultHash : stored, hash)) {
        // The value itself is never logged: it is as good as the password.
        LOG(ERROR) << "AdminPasswordMatches adminpassword is not a readable hash";
        return false;
    }
    unsigned char key[kKeyBytes];
    if (!Derive(typed, hash.salt.data(), hash.salt.size(), hash.iterations, key, sizeof key)) {
        return false;
    }
    // ParseStored guaranteed that hash.key holds exactly kKeyBytes, so this read stays in range.
    return CRYPTO_memcmp(key, hash.key.data(), kKeyBytes) == 0;
}

std::string MakeAdminPasswordHash(const std::string& password, const std::string& salt,
                                  int iterations) {
    unsigned char key[kKeyBytes];
    // The same iteration bounds as ParseStored, and a non-empty salt, so the result can be read
    // back; the raw salt is stored hex-encoded.
    if (salt.empty() || iterations < kMinIterations || iterations > kMaxIterations ||
        !Derive(password, reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                iterations, key, sizeof key)) {
        return {};
    }
    const std::string saltHex =
        ToHex(reinterpret_cast<const unsigned char*>(salt.data()), salt.size());
    return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + saltHex + "$" +
           ToHex(key, sizeof key);
}

}  // namespace kova

#pragma once
// The administrator password that guards device and screen changes. Config.ini
// keeps only a salted hash of it, under "adminpassword":
//
//   pbkdf2-sha256$<iterations>$<salt, hex>$<derived key, hex>
//
// the key being PBKDF2-HMAC-SHA256 of the password's UTF-8 bytes with that
// salt and iteration count (32 bytes). Python makes one with
//   hashlib.pbkdf2_hmac("sha256", pw.encode(), salt, n).hex()
// A missing or empty key means the terminal's long-standing default password.
#include <string>

namespace kova {

// True only when typed is exactly the password stored (every byte, case and
// spaces included); an empty text never matches. A stored value that does not
// read as the form above matches nothing. The comparison of the derived keys
// takes the same time wherever they differ.
bool AdminPasswordMatches(const std::string& typed, const std::string& stored);

// The stored form of password with this salt (raw bytes) and iteration count;
// empty when hashing fails.
std::string MakeAdminPasswordHash(const std::string& password, const std::string& salt,
                                  int iterations);

}  // namespace kova

#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

// Splits at a one-character separator: "" gives no parts, a trailing
// separator a trailing empty part.
std::vector<std::string> SplitText(std::string_view text, char sep);

// Form or location text to bytes: "%XX" (either case) becomes that byte and,
// with plusIsSpace, "+" a space; everything else stays.
std::string PercentDecode(std::string_view text, bool plusIsSpace = true);

// Location text to UTF-8: PercentDecode, then valid UTF-8 sequences are kept
// and every invalid byte becomes U+FFFD.
std::string UrlUTF8Decode(std::string_view text);

// The file name a location names: its decoded text after the last "/".
// Empty when there is no "/", or when the name is empty, "." or ".." or holds
// a NUL: a name from outside must stay a plain file in the folder it goes to.
std::string UrlFileName(std::string_view url);

// A local media path is absolute ("/...") and holds no "://".
bool IsLocalPath(std::string_view text);

// The usual decimal conversion: optional sign and leading digits, 0 when none.
int64_t LeadingInt64(std::string_view text);

// Cuts text to at most maxBytes without splitting a UTF-8 character.
std::string CutUtf8(std::string_view text, size_t maxBytes);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF).
bool IsValidUtf8(std::string_view text);

// How much of a reply or file a log line carries.
inline constexpr size_t kLogExcerptBytes = 512;

// Text for a log line: as it is when it fits maxBytes, else its first
// maxBytes at most (cut at a character boundary) followed by
// "... (N bytes)" with the whole length, so one bad reply cannot flood the log.
std::string LogExcerpt(std::string_view text, size_t maxBytes = kLogExcerptBytes);

}  // namespace kova

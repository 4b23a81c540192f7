/*
 * Byte-level text helpers for service locations and logs. SplitText splits on exactly one byte.
 * PercentDecode turns a percent-encoded location into bytes, and UrlUTF8Decode then makes them
 * valid UTF-8 using the same sequence check as IsValidUtf8. UrlFileName takes the last step of the
 * decoded location. LeadingInt64 reads a leading number that saturates instead of overflowing, and
 * CutUtf8 and LogExcerpt shorten text without splitting a multi-byte character.
 */
#include "base/Text.h"

#include <cctype>
#include <limits>

namespace kova {

// Empty text gives no parts, but in non-empty text every separator marks a boundary, so empty
// parts are kept: ",a," gives "", "a" and "".
std::vector<std::string> SplitText(std::string_view text, char sep) {
    std::vector<std::string> parts;
    if (text.empty()) {
        return parts;
    }
    size_t start = 0;
    while (true) {
        const size_t pos = text.find(sep, start);
        if (pos == std::string_view::npos) {
            parts.emplace_back(text.substr(start));
            return parts;
        }
        parts.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t Utf8SequenceLength(std::string_view s, size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t cp = 0;
    // An ASCII byte is one sequence. The lead bytes 0xC0, 0xC1 and those above 0xF4 fall to the
    // final else and are refused, because they can only start overlong or out-of-range sequences.
    if (b0 < 0x80) {
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1FU;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0FU;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07U;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid.
    if (i + len > s.size()) {
        return 0;
    }
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0U) != 0x80U) {
            return 0;
        }
        cp = (cp << 6U) | (b & 0x3FU);
    }
    // The 0xC2 lower bound already excludes overlong two-byte forms, so only three- and four-byte
    // forms are checked here; for example, E0 80 80 decodes to 0 and is refused.
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF) {
        return 0;
    }
    return len;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const size_t len = Utf8SequenceLength(text, i);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two hex digits after it to be decoded; "%4" at the end or "%zz" is copied
        // unchanged, and "%41b" gives "Ab".
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else if (plusIsSpace && text[i] == '+') {
            bytes += ' ';
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

std::string UrlUTF8Decode(std::string_view text) {
    // Each byte that starts no valid sequence becomes one U+FFFD, so the result is always valid
    // UTF-8; for example, "%FFa" gives EF BF BD followed by "a".
    const std::string bytes = PercentDecode(text);
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = Utf8SequenceLength(bytes, i);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, len);
            i += len;
        }
    }
    return out;
}

std::string UrlFileName(std::string_view url) {
    const std::string text = UrlUTF8Decode(url);
    // Text without a '/' has no file name, and text ending in '/' gives an empty name.
    const size_t slash = text.find_last_of('/');
    if (slash == std::string::npos) {
        return {};
    }
    std::string name = text.substr(slash + 1);
    // ".", ".." and names holding a NUL are refused, so the name can neither step out of a folder
    // nor be cut short by a file call.
    if (name == "." || name == ".." || name.find('\0') != std::string::npos) {
        return {};
    }
    return name;
}

bool IsLocalPath(std::string_view text) {
    return !text.empty() && text.front() == '/' && text.find("://") == std::string_view::npos;
}

int64_t LeadingInt64(std::string_view text) {
    size_t i = 0;
    // Leading whitespace and one sign are skipped, and parsing stops at the first non-digit, so "
    // -12ab" gives -12 and "" gives 0.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Saturate instead of overflowing on absurdly long digit runs.
    uint64_t value = 0;
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0; ++i) {
        const auto digit = static_cast<uint64_t>(text[i] - '0');
        // value*10+digit exceeds kMax exactly when value > (kMax-digit)/10, so twenty 9s give
        // INT64_MAX, or -INT64_MAX with a leading '-'.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    const auto v = static_cast<int64_t>(value);
    return negative ? -v : v;
}

std::string CutUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    size_t cut = maxBytes;
    // The cut steps back over continuation bytes (10xxxxxx) so it lands before a lead byte; for
    // "aé" (61 C3 A9) with a limit of 2, text[2] is A9, so the cut moves to 1 and gives "a".
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) {
        --cut;
    }
    return std::string(text.substr(0, cut));
}

std::string LogExcerpt(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return std::string(text);
    }
    // The excerpt ends with the full length, so 5000 bytes cut to 100 end in "... (5000 bytes)".
    return CutUtf8(text, maxBytes) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace kova

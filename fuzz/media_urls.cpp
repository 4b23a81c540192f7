// Media locations as the service sends them: splitting, percent and UTF-8
// decoding, the cache file a location maps to, cover names and the URL parts
// a download connects to. A mapped cache file never leaves its folder.
#include <algorithm>
#include <filesystem>
#include <string>

#include "FuzzHub.h"
#include "base/Text.h"
#include "comm/HTTPTransact.h"
#include "terminal/model/MediaKind.h"
#include "terminal/schedule/CSongSheet.h"

namespace {

using kova::fuzz::IsValidUtf8;

// A plain name points at exactly one entry inside a folder: it is not empty, not "." or "..", has
// no slash to step into another folder, and has no NUL for a file call to cut at.
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// SplitText must keep every byte: empty text gives no parts, otherwise there is one more part than
// separators, and joining the parts with the separator rebuilds the text; for example, "a,,b" with
// ',' gives "a", "" and "b".
void CheckSplit(std::string_view text, char sep) {
    const auto parts = kova::SplitText(text, sep);
    if (text.empty()) {
        FUZZ_CHECK(parts.empty());
        return;
    }
    FUZZ_CHECK(parts.size() == static_cast<size_t>(std::count(text.begin(), text.end(), sep)) + 1);
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        joined += (i == 0 ? "" : std::string(1, sep)) + parts[i];
    }
    FUZZ_CHECK(joined == text);
}

// A location must map either to a local path equal to its decoded text, or to a file placed
// directly in the save folder and named by UrlFileName.
void CheckCacheMapping(kova::CKOVAData& hub, const std::string& url) {
    namespace fs = std::filesystem;
    bool isLocal = false;
    const std::string path = hub.LocalPathForUrl(url, isLocal);
    if (isLocal) {
        // A local path is the decoded text itself, or no file at all.
        FUZZ_CHECK(path.empty() || (path == kova::UrlUTF8Decode(url) && kova::IsLocalPath(path)));
        return;
    }
    if (path.empty()) {
        return;
    }
    // Lexical normalizing folds "." and ".." steps, so a mapped name that climbs out of the folder
    // shows up as a different parent.
    const fs::path folder = fs::path(hub.GetSaveFolder()).lexically_normal();
    const fs::path mapped = fs::path(path).lexically_normal();
    FUZZ_CHECK(mapped.parent_path() == folder);
    FUZZ_CHECK(IsPlainName(mapped.filename().string()));
    FUZZ_CHECK(mapped.filename().string() == kova::UrlFileName(url));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kova::fuzz::FuzzHub hub("urls");
    kova::fuzz::Input in(data, size);
    // The first byte picks the separator, the second the byte limit for cutting, and the rest is
    // the location text.
    const char sep = static_cast<char>(in.Byte());
    const size_t cut = in.Byte();
    const std::string text(in.Rest());

    CheckSplit(text, sep);
    // Decoding can only shrink the text: three bytes "%XY" become one byte and '+' becomes one
    // space.
    FUZZ_CHECK(kova::PercentDecode(text, true).size() <= text.size());
    FUZZ_CHECK(kova::PercentDecode(text, false).size() <= text.size());

    const std::string decoded = kova::UrlUTF8Decode(text);
    FUZZ_CHECK(IsValidUtf8(decoded));
    const std::string name = kova::UrlFileName(text);
    FUZZ_CHECK(name.empty() || IsPlainName(name));
    CheckCacheMapping(hub.Hub(), text);

    // With id 42, a non-empty cover name must start with "42_" and be a plain name.
    const std::string cover = kova::CSongSheet::CoverFileName(42, text);
    FUZZ_CHECK(cover.empty() || (cover.rfind("42_", 0) == 0 && IsPlainName(cover)));

    const std::string shortText = kova::CutUtf8(text, cut);
    // The cut text is the whole text when it fits, otherwise a prefix of at most cut bytes.
    FUZZ_CHECK(shortText.size() <= cut || shortText == text);
    FUZZ_CHECK(text.compare(0, shortText.size(), shortText) == 0);
    if (IsValidUtf8(text)) {
        FUZZ_CHECK(IsValidUtf8(shortText));
        FUZZ_CHECK(IsValidUtf8(kova::LogExcerpt(text, cut)));
    }
    (void)kova::LeadingInt64(text);
    (void)kova::ClassifyMedia(decoded, hub.Hub().MediaExtensions(), hub.Hub().PictureExtensions());

    kova::UrlParts parts;
    // A parse that succeeds must give a host and port that can be connected to, and a request
    // object starting with '/'.
    if (kova::HTTPTransact::ParseUrl(text, parts)) {
        FUZZ_CHECK(!parts.host.empty() && parts.port != 0);
        FUZZ_CHECK(parts.host.find_first_of("/?") == std::string::npos);
        FUZZ_CHECK(!parts.object.empty() && parts.object.front() == '/');
    }
    return 0;
}

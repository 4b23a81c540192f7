/*
 * Classifies an item as media, picture or web page by searching its lower-cased text for known
 * suffixes. The two default lists are split from '*'-separated text once, on first use, and shared
 * by reference. ClassifyMedia accepts any lists, so callers may pass their own.
 */
#include "terminal/model/MediaKind.h"

#include <algorithm>
#include <cctype>

#include "base/Text.h"

namespace kova {
namespace {

constexpr const char* kMediaText =
    ".mp3*.wav*.flac*.mp4*.3ga*.669*.a52*.acc*.ac3*.adt*.adts*.aif*.aiff*.amr*.aob*.ape*.awb*.caf*"
    ".dts*.it*.kar*.m4a*.m4b*.m4p*.m5p*.mid*.mka*.mlp*.mod*.mpa*.mp1*.mp2*.mpc*.mpga*.mus*.oga*."
    "ogg*"
    ".oma*.opus*.qcp*.ra*.rmi*.s3m*.sid*.spx*.thd*.tta*.voc*.vqf*.w64*.wma*.wv*.xa*.xm*.3g2*.3gp*"
    ".3gp2*.3gpp*.amv*.asf*.avi*.bik*.bin*.divx*.drc*.dv*.f4v*.flv*.gvi*.gxf*.iso*.m1v*.m2v*.m2t*"
    ".m2ts*.m4v*.mkv*.mov*.mp2*.mp4v*.mpe*.mpeg*.mpeg1*.mpeg*.mpeg4*.mpg*.mpv2*.mts*.mxf*.mxg*.nsv*"
    ".nuv*.ogg*.ogm*.ogv*.ps*.rec*.rm*.rmvb*.rpl*.thp*.tod*.ts*.tts*.txd*.vob*.vro*.webm*.wm*.wmv*"
    ".wtv*.xesc";
constexpr const char* kPictureText = ".bmp*.jpg*.jpeg*.png";

}  // namespace

const std::vector<std::string>& DefaultMediaExtensions() {
    static const std::vector<std::string> list = SplitText(kMediaText, '*');
    return list;
}

const std::vector<std::string>& DefaultPictureExtensions() {
    static const std::vector<std::string> list = SplitText(kPictureText, '*');
    return list;
}

MediaKind ClassifyMedia(std::string_view text, const std::vector<std::string>& mediaExtensions,
                        const std::vector<std::string>& pictureExtensions) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Each round tests one media suffix and then the picture suffix at the same position. With the
    // defaults, "a.bmp" is a picture in round 0, but "a.mp3.bmp" is media because ".mp3" is tested
    // first.
    for (size_t i = 0; i < mediaExtensions.size(); ++i) {
        if (lower.find(mediaExtensions[i]) != std::string::npos) {
            return MediaKind::Media;
        }
        if (i < pictureExtensions.size() && lower.find(pictureExtensions[i]) != std::string::npos) {
            return MediaKind::Picture;
        }
    }
    // When no suffix is found, an empty text included, the item is a web page.
    return MediaKind::WebPage;
}

}  // namespace kova

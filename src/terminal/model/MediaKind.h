#pragma once
// What an item is, judged by the suffixes in its path or location. Shared by
// the download queue (which only fetches media and pictures) and the player.
#include <string>
#include <string_view>
#include <vector>

namespace kova {

enum class MediaKind { Media = 0, WebPage = 1, Picture = 2 };

const std::vector<std::string>& DefaultMediaExtensions();
const std::vector<std::string>& DefaultPictureExtensions();

// Substring test on the lower-cased text: a suffix anywhere counts, media
// first, pictures within the first picture-list-length rounds.
MediaKind ClassifyMedia(std::string_view text, const std::vector<std::string>& mediaExtensions,
                        const std::vector<std::string>& pictureExtensions);

}  // namespace kova

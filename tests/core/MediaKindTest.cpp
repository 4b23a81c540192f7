/*
 * Checks the sizes of the default extension lists and how ClassifyMedia sorts text: a media
 * extension anywhere in it, in any letter case, wins; a picture extension comes next; anything
 * else is a web page.
 */
#include <gtest/gtest.h>

#include "terminal/model/MediaKind.h"

namespace kova {
namespace {

TEST(MediaKind, ListsHaveTheirKnownSizes) {
    EXPECT_EQ(DefaultMediaExtensions().size(), 112U);
    EXPECT_EQ(DefaultPictureExtensions().size(), 4U);
}

TEST(MediaKind, SubstringClassification) {
    const auto& m = DefaultMediaExtensions();
    const auto& p = DefaultPictureExtensions();
    struct Case {
        const char* text;
        MediaKind kind;
    } cases[] = {
        {"/m/Song.MP3", MediaKind::Media},
        {"http://h/a.png", MediaKind::Picture},
        {"http://h/a.JPEG", MediaKind::Picture},
        {"http://h/index.html", MediaKind::WebPage},
        {"http://h/a.mp3.png", MediaKind::Media},      // media is tested first
        {"http://h/its.wav/x.png", MediaKind::Media},  // suffix in the middle counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyMedia(c.text, m, p), c.kind) << c.text;
    }
}

}  // namespace
}  // namespace kova

/*
 * Checks the text helpers: splitting on one separator, URL decoding that repairs bad UTF-8,
 * telling a local absolute path, parsing a leading integer with saturation, and cutting text at a
 * byte limit without splitting a multibyte character, as LogExcerpt does for log lines.
 */
#include <gtest/gtest.h>

#include "base/Text.h"

namespace kova {
namespace {

TEST(SplitText, EmptyGivesNoPartsAndTrailingSeparatorAnEmptyPart) {
    EXPECT_TRUE(SplitText("", ';').empty());
    // A trailing separator yields a final empty part; only the empty string yields no parts.
    EXPECT_EQ(SplitText("a;b;", ';'), (std::vector<std::string>{"a", "b", ""}));
    EXPECT_EQ(SplitText(";", ';'), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(SplitText("mp3*wav", '*'), (std::vector<std::string>{"mp3", "wav"}));
}

struct DecodeCase {
    const char* in;
    const char* out;
};

class UrlDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(UrlDecode, Decodes) {
    EXPECT_EQ(UrlUTF8Decode(GetParam().in), GetParam().out);
}

// Plus becomes a space. Each byte of an invalid, cut or overlong sequence becomes the same
// three-byte sequence, and a percent sign without two hex digits after it is kept as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlDecode,
    ::testing::Values(DecodeCase{"a%20b+c", "a b c"},
                      DecodeCase{"%E6%AD%8C.mp3", "\xE6\xAD\x8C.mp3"},  // three-byte escape
                      DecodeCase{"%e6%ad%8c", "\xE6\xAD\x8C"},          // lower-case hex
                      DecodeCase{"%F0%9F%8E%B5", "\xF0\x9F\x8E\xB5"},   // four bytes kept
                      DecodeCase{"%FFa",
                                 "\xEF\xBF\xBD"
                                 "a"},                                   // invalid byte
                      DecodeCase{"%E6%AD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut sequence
                      DecodeCase{"100%", "100%"}, DecodeCase{"%zz", "%zz"},
                      DecodeCase{"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"}));  // overlong "/"

TEST(LocalPath, AbsoluteWithoutSchemeIsLocal) {
    EXPECT_TRUE(IsLocalPath("/music/a.mp3"));
    EXPECT_FALSE(IsLocalPath("http://h/a.mp3"));
    // A scheme anywhere in the path makes it non-local.
    EXPECT_FALSE(IsLocalPath("/x/http://h"));
    EXPECT_FALSE(IsLocalPath("a.mp3"));
    EXPECT_FALSE(IsLocalPath(""));
}

TEST(LeadingInt64, UsualDecimalConversion) {
    EXPECT_EQ(LeadingInt64("117"), 117);
    EXPECT_EQ(LeadingInt64(" 42abc"), 42);
    EXPECT_EQ(LeadingInt64("abc"), 0);
    EXPECT_EQ(LeadingInt64("-5"), -5);
    EXPECT_EQ(LeadingInt64("12345678901234567AB"), 12345678901234567LL);
    // Overflow saturates at INT64_MAX.
    EXPECT_EQ(LeadingInt64("99999999999999999999999"), INT64_MAX);
}

TEST(CutUtf8, NeverSplitsACharacter) {
    EXPECT_EQ(CutUtf8("ab\xE6\xAD\x8C", 4), "ab");
    EXPECT_EQ(CutUtf8("ab\xE6\xAD\x8C", 5), "ab\xE6\xAD\x8C");
    EXPECT_EQ(CutUtf8("abc", 2), "ab");
}

TEST(LogExcerpt, KeepsShortTextAndCutsLongTextAtACharacterWithItsLength) {
    EXPECT_EQ(LogExcerpt("", 4), "");
    EXPECT_EQ(LogExcerpt("abcd", 4), "abcd");
    // Longer text is cut to the limit and followed by its full length in bytes.
    EXPECT_EQ(LogExcerpt("abcde", 4), "abcd... (5 bytes)");
    // The cut backs off to 2 bytes rather than split the three-byte character.
    EXPECT_EQ(LogExcerpt("ab\xE6\xAD\x8C", 4), "ab... (5 bytes)");
    const std::string reply(30000, 'x');
    // With no limit given, kLogExcerptBytes applies.
    const std::string line = LogExcerpt(reply);
    EXPECT_EQ(line, std::string(kLogExcerptBytes, 'x') + "... (30000 bytes)");
}

}  // namespace
}  // namespace kova

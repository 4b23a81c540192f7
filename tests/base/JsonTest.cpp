/*
 * Checks the JSON helpers: styled output, parsing that fails to a null value rather than throwing,
 * typed getters that leave their out value untouched when a member has the wrong type, and IsOn's
 * truthiness rule.
 */
#include <gtest/gtest.h>

#include "base/Json.h"

namespace kova {
namespace {

TEST(Json, StyledFormHasThreeSpaceIndentAndSortedKeys) {
    Json::Value v;
    v["b"] = 1;
    v["a"] = "x";
    EXPECT_EQ(StyledJson(v), "{\n   \"a\" : \"x\",\n   \"b\" : 1\n}\n");
}

TEST(Json, GarbageAndDeepNestingGiveNullWithoutThrowing) {
    Json::Value v;
    EXPECT_FALSE(ParseJson("{\"a\":", v));
    EXPECT_TRUE(v.isNull());
    // 100000 nested brackets are refused and also leave null.
    EXPECT_FALSE(ParseJson(std::string(100000, '['), v));
    EXPECT_TRUE(v.isNull());
    // Comments in the input are accepted.
    EXPECT_TRUE(ParseJson("// comment\n{\"a\":1}", v));
    EXPECT_EQ(v["a"].asInt(), 1);
}

TEST(Json, WrongTypedMembersCountAsAbsent) {
    Json::Value v;
    ASSERT_TRUE(ParseJson(R"({"s":5,"n":"5","b":1,"big":18446744073709551615})", v));
    std::string s = "keep";
    int64_t n = 7;
    bool b = false;
    EXPECT_FALSE(GetString(v, "s", s));
    EXPECT_FALSE(GetInt64(v, "n", n));
    // A value beyond the int64 range counts as absent too.
    EXPECT_FALSE(GetInt64(v, "big", n));
    EXPECT_FALSE(GetBool(v, "b", b));
    EXPECT_FALSE(GetString(Json::Value("not an object"), "s", s));
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(n, 7);
}

TEST(Json, IsOnFollowsTheSettingRule) {
    EXPECT_TRUE(IsOn(true));
    EXPECT_TRUE(IsOn(2));
    EXPECT_TRUE(IsOn("x"));
    EXPECT_FALSE(IsOn(false));
    EXPECT_FALSE(IsOn(0));
    EXPECT_FALSE(IsOn(""));
    EXPECT_FALSE(IsOn(Json::Value()));
}

}  // namespace
}  // namespace kova

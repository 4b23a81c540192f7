/*
 * Checks AdminPasswordMatches against both the built-in default password, used when nothing is
 * stored, and a hash made by MakeAdminPasswordHash.
 */
#include "terminal/dialogs/AdminPassword.h"

#include <gtest/gtest.h>

namespace kova {
namespace {

TEST(AdminPassword, OnlyTheExactTextMatches) {
    const std::string secret = MakeAdminPasswordHash("s3cret pw", "0123456789abcdef", 1000);
    ASSERT_FALSE(secret.empty());
    // The stored form is scheme, iteration count, hex-encoded salt and digest, joined by '$'.
    EXPECT_EQ(secret.rfind("pbkdf2-sha256$1000$30313233343536373839616263646566$", 0), 0U);
    struct Case {
        const char* typed;
        std::string stored;
        bool matches;
    };
    // Extra spaces, truncation and case changes fail. Empty text never matches, even against a
    // hash of empty text. A plain stored password, a cut-off digest, or the right digest under
    // another iteration count and salt are all rejected.
    const Case cases[] = {
        {"402957", "", true},  // no key: the default password
        {"402957 ", "", false},
        {" 402957", "", false},
        {"", "", false},
        {"40295", "", false},
        {"s3cret pw", secret, true},
        {"S3cret pw", secret, false},
        {"402957", secret, false},
        {"", MakeAdminPasswordHash("", "salt", 1000), false},  // empty text never
        {"402957", "402957", false},                           // plain text is no hash
        {"s3cret pw", secret.substr(0, secret.size() - 2), false},
        {"s3cret pw", "pbkdf2-sha256$1$aa$" + secret.substr(secret.rfind('$') + 1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdminPasswordMatches(c.typed, c.stored), c.matches)
            << "'" << c.typed << "' against " << c.stored;
    }
}

}  // namespace
}  // namespace kova

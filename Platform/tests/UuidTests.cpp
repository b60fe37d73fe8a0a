/*
 * Checks that Uuid::random gives version-4, upper-case text that parses back to the same value,
 * and that fromString reads either case and rejects malformed text.
 */
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

using Platform::Uuid;

TEST(Uuid, RandomIsVersion4UpperCaseAndRoundTrips)
{
    const Uuid uuid = Uuid::random();
    const std::string text = uuid.uuidString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(text.find_first_of("89AB", 19), std::string::npos);
    EXPECT_EQ(text.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(Uuid::fromString(text), uuid);
    EXPECT_NE(Uuid::random(), uuid);
}

TEST(Uuid, ReadsEitherCaseAndRejectsMalformedText)
{
    const auto lower = Uuid::fromString("0123abcd-4567-89ef-0123-456789abcdef");
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->uuidString(), "0123ABCD-4567-89EF-0123-456789ABCDEF");
    // Rejected in turn: empty text, a missing first hyphen, a non-hex 'g', and one digit too few.
    for (const char* bad : { "", "0123abcd4567-89ef-0123-456789abcdef0", "0123abcd-4567-89ef-0123-456789abcdeg",
             "0123abcd-4567-89ef-0123-456789abcde" }) {
        EXPECT_FALSE(Uuid::fromString(bad).has_value()) << bad;
    }
}

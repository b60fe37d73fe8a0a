/*
 * Tests how AccountTermsStore records and reads consent receipts through the fixture's defaults
 * suite. A receipt is stored as JSON bytes under a key built from scope and user, and holds the
 * terms version, the acceptance time in seconds and the app version. Reading is lenient in one
 * direction only. Anything that is not a well-formed receipt reads as none and is left in place,
 * while extra keys in a good receipt are ignored.
 */
#include "Corvale/storage/AccountTermsStore.h"

#include "ConsentTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace Corvale {
namespace {

using Json = Platform::Defaults::Json;

// Bytes and text convert both ways, so stored values can be parsed and crafted values can be
// stored.
std::string text(const Platform::Defaults::Data& data)
{
    return std::string(data.begin(), data.end());
}

Platform::Defaults::Data bytes(const std::string& text)
{
    return Platform::Defaults::Data(text.begin(), text.end());
}

TEST_F(ConsentRecordsTest, ARecordedReceiptIsStoredAsJsonDataUnderTheScopedKey)
{
    useAppInfo(R"({"CFBundleShortVersionString": "1.4.0"})");
    // The key has the form consent.account.<scope>.<user>, and appVersion comes from the short
    // version string set just before.
    terms_.record("user_42", "production", at(812345678.5));

    const auto stored = suite_.dataForKey("consent.account.production.user_42");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(Platform::json::parse(text(*stored)),
        (Json { { "version", "2026-10-05" }, { "acceptedAt", 812345678.5 }, { "appVersion", "1.4.0" } }));
    EXPECT_EQ(
        terms_.receipt("user_42", "production"), (AccountTermsReceipt { "2026-10-05", at(812345678.5), "1.4.0" }));
}

TEST_F(ConsentRecordsTest, WithoutAShortVersionTheReceiptSaysDevelopment)
{
    // No app info is set in this test, so the version falls back to the fixed word.
    terms_.record("u", "staging", at(1));
    EXPECT_EQ(terms_.receipt("u", "staging")->appVersion, "development");
}

TEST_F(ConsentRecordsTest, ReceiptsAreKeptPerScopeAndUserAndTheLaterOneWins)
{
    terms_.record("u", "production", at(100));
    // A second record for the same user and scope replaces the first, so 200 rather than 100 is
    // read back.
    terms_.record("u", "production", at(200));
    terms_.record("u", "staging", at(300));
    terms_.record("other", "production", at(400));

    EXPECT_EQ(terms_.receipt("u", "production")->acceptedAt, at(200));
    EXPECT_EQ(terms_.receipt("u", "staging")->acceptedAt, at(300));

    // Removing one user and scope pair leaves the other scope and the other user in place.
    terms_.remove("u", "production");
    EXPECT_FALSE(terms_.receipt("u", "production").has_value());
    EXPECT_TRUE(terms_.receipt("u", "staging").has_value());
    EXPECT_TRUE(terms_.receipt("other", "production").has_value());
}

TEST_F(ConsentRecordsTest, AValueThatIsNoReceiptReadsAsNoneAndStays)
{
    const struct {
        const char* name;
        Json stored;
    } cases[] = {
        { "not JSON", Platform::Defaults::dataValue(bytes("{receipt")) },
        { "missing field", Platform::Defaults::dataValue(bytes(R"({"version":"2026-10-05","acceptedAt":1})")) },
        { "null field", Platform::Defaults::dataValue(bytes(R"({"version":"v","acceptedAt":1,"appVersion":null})")) },
        { "date as text",
            Platform::Defaults::dataValue(bytes(R"({"version":"v","acceptedAt":"1","appVersion":"a"})")) },
        { "date beyond any clock",
            Platform::Defaults::dataValue(bytes(R"({"version":"v","acceptedAt":1e300,"appVersion":"a"})")) },
        { "JSON array", Platform::Defaults::dataValue(bytes("[]")) },
        { "text instead of data", R"({"version":"v","acceptedAt":1,"appVersion":"a"})" },
        { "dictionary instead of data", { { "version", "v" }, { "acceptedAt", 1 }, { "appVersion", "a" } } },
    };
    // Each case is written raw, must read as no receipt, and must still be stored unchanged
    // afterwards, so a read never deletes or rewrites a bad value. 1e300 seconds lies beyond what
    // a date can hold, and the last two cases carry a good receipt's fields but not as data bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        suite_.set(c.stored, "consent.account.production.u");
        EXPECT_FALSE(terms_.receipt("u", "production").has_value());
        EXPECT_EQ(suite_.objectForKey("consent.account.production.u"), c.stored);
    }
}

TEST_F(ConsentRecordsTest, UnknownKeysInAStoredReceiptAreIgnored)
{
    // The extra note key does not stop the three known fields from decoding.
    suite_.set(bytes(R"({"version":"2026-01-01","acceptedAt":5.25,"appVersion":"0.9","note":"x"})"),
        "consent.account.staging.u");
    EXPECT_EQ(terms_.receipt("u", "staging"), (AccountTermsReceipt { "2026-01-01", at(5.25), "0.9" }));
}

} // namespace
} // namespace Corvale

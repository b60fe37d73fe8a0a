/*
 * Tests for VerificationCodeCooldown, which keeps one resend deadline per address and scope.
 * Deadlines are written with reserve(), which takes the new deadline and the current time as
 * arguments, and read with deadline(). The fixture's ManualClock only supplies those times; it is
 * not connected to the cooldown.
 */
#include "Corvale/backend/VerificationCodeCooldown.h"

#include <gtest/gtest.h>

namespace Corvale {
namespace {

using namespace std::chrono_literals;

class VerificationCodeCooldownTest : public ::testing::Test {
protected:
    using TimePoint = VerificationCodeCooldown::TimePoint;

    // The clock starts 800,000,000 seconds after the TimePoint epoch, so the first test can check
    // that an unset deadline is no later than now.
    Platform::ManualClock clock { TimePoint {} + 800'000'000s };
    VerificationCodeCooldown cooldown;
    const QString scope = QStringLiteral("https://api.corvale.com");
    const QString email = QStringLiteral("Ada@Example.com");
};

TEST_F(VerificationCodeCooldownTest, AnAddressNeverReservedMayAskAtOnce)
{
    EXPECT_EQ(cooldown.deadline(email, scope), VerificationCodeCooldown::distantPast());
    EXPECT_LE(cooldown.deadline(email, scope), clock.now());
    EXPECT_EQ(VerificationCodeCooldown::resendInterval, 60s);
}

TEST_F(VerificationCodeCooldownTest, KeysIgnoreAddressCaseAndSpacesButNotTheScope)
{
    const TimePoint until = clock.now() + VerificationCodeCooldown::resendInterval;
    cooldown.reserve(email, scope, until, clock.now());

    // Case and the surrounding whitespace of the address are ignored, including the non-ASCII
    // whitespace here.
    EXPECT_EQ(cooldown.deadline(QStringLiteral(" \u3000ada@EXAMPLE.com\t\u2028"), scope), until);
    EXPECT_EQ(cooldown.deadline(email, QStringLiteral("unconfigured")), VerificationCodeCooldown::distantPast());
    // The scope must match exactly, so an upper-cased scope is a separate key.
    EXPECT_EQ(cooldown.deadline(email, scope.toUpper()), VerificationCodeCooldown::distantPast());
    // The key is the scope exactly as given, then a colon, then the trimmed, lower-cased address.
    EXPECT_EQ(
        VerificationCodeCooldown::key(QStringLiteral(" A@B.c "), QStringLiteral(" S ")), QStringLiteral(" S :a@b.c"));
}

TEST_F(VerificationCodeCooldownTest, AShorterReservationNeverShortensALongerOne)
{
    const TimePoint start = clock.now();
    cooldown.reserve(email, scope, start + 60s, start);
    // Until start+40s is earlier than the stored start+60s, so the stored deadline stays.
    cooldown.reserve(email, scope, start + 10s + 30s, start + 10s);
    EXPECT_EQ(cooldown.deadline(email, scope), start + 60s);
    // Until start+130s is later than start+60s, so it replaces it.
    cooldown.reserve(email, scope, start + 10s + 120s, start + 10s);
    EXPECT_EQ(cooldown.deadline(email, scope), start + 130s);
}

TEST_F(VerificationCodeCooldownTest, OnlyAReservePrunesAndItDropsDeadlinesAtOrBeforeNow)
{
    const TimePoint start = clock.now();
    const QString other = QStringLiteral("bob@example.com");
    const QString third = QStringLiteral("eve@example.com");
    cooldown.reserve(other, scope, start + 60s, start);
    cooldown.reserve(third, scope, start + 61s, start);

    clock.advance(90s);
    EXPECT_EQ(cooldown.deadline(other, scope), start + 60s); // reading keeps an expired entry

    // The now passed here is start+61s, not the clock's start+90s. It drops bob's start+60s and
    // also eve's start+61s, because a deadline equal to now counts as expired.
    cooldown.reserve(email, scope, start + 150s, start + 61s);
    EXPECT_EQ(cooldown.deadline(other, scope), VerificationCodeCooldown::distantPast());
    EXPECT_EQ(cooldown.deadline(third, scope), VerificationCodeCooldown::distantPast()); // equal to now
    EXPECT_EQ(cooldown.deadline(email, scope), start + 150s);
}

TEST_F(VerificationCodeCooldownTest, EveryReserveNotifies)
{
    int notifications = 0;
    QObject::connect(&cooldown, &VerificationCodeCooldown::deadlinesChanged, &cooldown, [&] { ++notifications; });
    const TimePoint start = clock.now();
    cooldown.reserve(email, scope, start + 60s, start);
    // Reserving the same deadline again still notifies. Sender and receiver share a thread, so the
    // connection is direct and the count rises at once.
    cooldown.reserve(email, scope, start + 60s, start);
    EXPECT_EQ(notifications, 2);
    (void)cooldown.deadline(email, scope);
    EXPECT_EQ(notifications, 2);
}

} // namespace
} // namespace Corvale

/*
 * Runs one table-driven test of LocalDataOwnershipPolicy::status, which turns a recorded owner
 * key, the current account key and whether legacy data exists into an access status. Each row's
 * name is streamed into the failure message.
 */
#include "Corvale/storage/LocalDataOwnershipPolicy.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Corvale;

TEST(LocalDataOwnershipPolicyTest, RowsApplyInOrder)
{
    struct Case {
        const char* name;
        std::optional<QString> owner;
        std::optional<QString> account;
        bool legacy;
        LocalDataAccessStatus expected;
    };
    const QString a = "production_A";
    const QString b = "production_B";
    // Rows read as follows: without an account nothing is available, and without an owner any
    // legacy data must first be claimed. Otherwise the owner must equal the account exactly, so an
    // environment prefix, a difference in letter case or an empty owner key all count as a
    // different account.
    const std::vector<Case> cases {
        { "no account, owner recorded", a, std::nullopt, false, LocalDataAccessStatus::unavailable },
        { "no account, no owner, no legacy data", std::nullopt, std::nullopt, false,
            LocalDataAccessStatus::unavailable },
        { "no account, no owner, legacy data", std::nullopt, std::nullopt, true, LocalDataAccessStatus::unavailable },
        { "no owner, legacy data", std::nullopt, a, true, LocalDataAccessStatus::needsClaim },
        { "no owner, no legacy data", std::nullopt, a, false, LocalDataAccessStatus::allowed },
        { "owner is the account", a, a, false, LocalDataAccessStatus::allowed },
        { "owner is the account, legacy data ignored", a, a, true, LocalDataAccessStatus::allowed },
        { "another owner", b, a, false, LocalDataAccessStatus::differentAccount },
        { "same account on staging", "staging_A", a, false, LocalDataAccessStatus::differentAccount },
        { "case differs", "production_a", a, false, LocalDataAccessStatus::differentAccount },
        { "empty owner key is still an owner", QString(""), a, true, LocalDataAccessStatus::differentAccount },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalDataOwnershipPolicy::status(c.owner, c.account, c.legacy), c.expected) << c.name;
    }
}

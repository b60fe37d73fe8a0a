/*
 * Tests that changes may be queued only when four conditions hold. The account is non-empty, its
 * sync is enabled, it owns the local data, and it matches the local account exactly, with case
 * counting. Also tests that the mutation factory gives each new change its own lower-case UUID as
 * id, and that a deletion carries just three keys.
 */
#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"
#include "Corvale/cloud-review/ReviewSyncQueuePolicy.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

using namespace Corvale;
using Platform::Uuid;

namespace reviewSyncQueuePolicyTests {

struct PolicyCase {
    const char* name;
    QString accountID;
    std::optional<QString> localAccountID;
    bool enabled;
    bool ownsLocalData;
    bool expected;
};

} // namespace reviewSyncQueuePolicyTests

using namespace reviewSyncQueuePolicyTests;

TEST(ReviewSyncQueuePolicyTest, QueuesOnlyForTheEnabledAccountThatOwnsTheLocalData)
{
    // Each row breaks one condition of "all hold"; "case differs" shows that U1 is not taken for
    // u1.
    const PolicyCase cases[] = {
        { "all hold", "u1", QString("u1"), true, true, true },
        { "empty account", "", QString(""), true, true, false },
        { "sync off", "u1", QString("u1"), false, true, false },
        { "data not owned", "u1", QString("u1"), true, false, false },
        { "nobody local", "u1", std::nullopt, true, true, false },
        { "another local account", "u1", QString("u2"), true, true, false },
        { "case differs", "u1", QString("U1"), true, true, false },
    };
    for (const auto& test : cases) {
        EXPECT_EQ(
            ReviewSyncQueuePolicy::canQueue(test.accountID, test.localAccountID, test.enabled, test.ownsLocalData),
            test.expected)
            << test.name;
    }
}

TEST(ReviewSyncMutationFactoryTest, EveryNewChangeGetsItsOwnLowerCaseUuid)
{
    const Uuid review = Uuid::random();
    const auto first = ReviewSyncMutationFactory::make(
        review, "dismiss", std::nullopt, Uuid::random(), true, std::nullopt, IssueFeedback::wrong);
    // The second change reuses the first one's review and issue, so its distinct id cannot come
    // from different inputs.
    const auto second = ReviewSyncMutationFactory::make(
        review, "dismiss", std::nullopt, first.issueID, true, std::nullopt, IssueFeedback::wrong);
    // Lower-case hex in the 8-4-4-4-12 grouping.
    const QRegularExpression form("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    EXPECT_TRUE(form.match(first.mutationID).hasMatch()) << first.mutationID.toStdString();
    EXPECT_NE(first.mutationID, second.mutationID);
    EXPECT_EQ(first.feedbackReason, IssueFeedback::wrong);
    EXPECT_EQ(first.selected, true);

    const auto deletion = ReviewSyncMutationFactory::deletion(review);
    EXPECT_EQ(deletion.toJson().size(), 3u) << "a deletion carries nothing but its three keys";
}

/*
 * Checks how FeedbackStore turns a reaction to an issue type into stored per-type weights. The
 * weights live in the CoachingPolicy that CoachingPolicyStore loads and updates, and each reaction
 * must raise the policy revision by exactly one, copy the local weights into the cloud rules and
 * rebuild the cloud prompt's adjustment sentences. Each fixture case writes to a temporary data
 * home through its own defaults suite and a manual clock, and the feedback store reaches storage
 * only through policy_. The last tests cover TypeFactor, which turns weights into bounded
 * multipliers, and IssueFeedback's strict raw-value and JSON decoding.
 */
#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/FeedbackStore.h"
#include "Corvale/model/IssueFeedback.h"
#include "Corvale/coaching/TypeFactor.h"

#include "Corvale/testing/TemporaryDataHomeFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace Corvale;
namespace json = Platform::json;

namespace {

// Every prompt that carries at least one adjustment sentence starts with this text. When no
// sentence remains, the prompt is the base prompt alone and has no header line.
const QString kFeedbackAdjustments
    = QString::fromLatin1(CoachingPolicy::baseCloudPrompt) + "\nPersistent user-feedback adjustments:\n";

// Every case runs against a suite of its own inside a private home.
class FeedbackStoreTest : public ::testing::Test {
protected:
    // This reloads from the store on every call, so each assertion sees what was persisted after
    // the last update.
    CoachingPolicy policy() const { return policy_.load(); }

    // Both the local and cloud rules get the same maps in one update. This lets a test seed
    // weights that feedback steps could never produce, such as values far outside the usual range.
    void storeWeights(IssueTypeWeights importance, IssueTypeWeights accuracy)
    {
        policy_.update([&](CoachingPolicy& p) {
            p.local.importanceByType = importance;
            p.cloud.importanceByType = importance;
            p.local.accuracyByType = accuracy;
            p.cloud.accuracyByType = accuracy;
        });
    }

    // Each member is built from the ones declared above it: the suite under the temporary home,
    // the policy store from the suite and clock, and the feedback store from the policy store.
    // Keep this order.
    TemporaryDataHomeFixture home_;
    Platform::Defaults suite_ { "com.corvale.tests.feedback" };
    Platform::ManualClock clock_ { json::decodeDate(1000.5) };
    CoachingPolicyStore policy_ { suite_, clock_ };
    FeedbackStore feedback_ { policy_ };
};

// The expected state after one more reaction: the two raw weights of the type and the multipliers
// read back from them.
struct Step {
    std::int64_t importance;
    std::int64_t accuracy;
    double importanceMultiplier;
    double accuracyMultiplier;
};

// The same reaction is recorded once for each step. The name only labels the instantiated case.
struct SequenceCase {
    const char* name;
    IssueFeedback feedback;
    std::vector<Step> steps;
};

class FeedbackSequence : public FeedbackStoreTest, public ::testing::WithParamInterface<SequenceCase> { };

// The same reaction is repeated until the weight reaches its bound in the direction the reaction
// pushes, and then stays there.
TEST_P(FeedbackSequence, MovesTheWeightAndBoundsItInItsDirection)
{
    const SequenceCase& sequence = GetParam();
    // The count starts from whatever revision the store reports before any reaction, instead of
    // assuming zero.
    std::int64_t revision = policy().revision;
    for (const Step& step : sequence.steps) {
        feedback_.record(sequence.feedback, IssueType::fluencyFillers);
        // Each record must add exactly one revision, including a record that leaves the weight
        // unchanged at its bound.
        EXPECT_EQ(policy().revision, ++revision);
        EXPECT_EQ(feedback_.weight(IssueType::fluencyFillers), step.importance);
        EXPECT_EQ(feedback_.accuracyWeight(IssueType::fluencyFillers), step.accuracy);
        EXPECT_DOUBLE_EQ(feedback_.importanceMultiplier(IssueType::fluencyFillers), step.importanceMultiplier);
        EXPECT_DOUBLE_EQ(feedback_.accuracyMultiplier(IssueType::fluencyFillers), step.accuracyMultiplier);
    }
    // After the whole sequence, the cloud maps must hold exactly what the local maps hold.
    const CoachingPolicy stored = policy();
    EXPECT_EQ(stored.cloud.importanceByType, stored.local.importanceByType);
    EXPECT_EQ(stored.cloud.accuracyByType, stored.local.accuracyByType);
}

// The rows show the steps and the caps. Useful adds 10 to importance and stops at 40 (multiplier
// 1.4), so the fifth reaction changes nothing. Wrong takes 20 from accuracy and stops at -50
// (0.5): -20, -40, then -50 rather than -60. Not important does the same to importance.
INSTANTIATE_TEST_SUITE_P(Reactions, FeedbackSequence,
    ::testing::Values(SequenceCase { "FiveUseful", IssueFeedback::useful,
                          { { 10, 0, 1.1, 1.0 }, { 20, 0, 1.2, 1.0 }, { 30, 0, 1.3, 1.0 }, { 40, 0, 1.4, 1.0 },
                              { 40, 0, 1.4, 1.0 } } },
        SequenceCase {
            "ThreeWrong", IssueFeedback::wrong, { { 0, -20, 1.0, 0.8 }, { 0, -40, 1.0, 0.6 }, { 0, -50, 1.0, 0.5 } } },
        SequenceCase { "ThreeNotImportant", IssueFeedback::notImportant,
            { { -20, 0, 0.8, 1.0 }, { -40, 0, 0.6, 1.0 }, { -50, 0, 0.5, 1.0 } } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

// A policy is stored before the reaction, yet one reaction still leaves the revision at 1. A
// useful reaction touches only importance, so the accuracy map stays empty.
TEST_F(FeedbackStoreTest, FirstUsefulReactionIsOneRevisionWithItsPromptLine)
{
    policy_.ensureStored();
    feedback_.record(IssueFeedback::useful, IssueType::fluencyFillers);
    const CoachingPolicy stored = policy();
    // The weight map is keyed by the raw case name, while the prompt sentence below uses the
    // snake_case identifier.
    const IssueTypeWeights expected { { "fluencyFillers", 10 } };
    EXPECT_EQ(stored.local.importanceByType, expected);
    EXPECT_EQ(stored.cloud.importanceByType, expected);
    EXPECT_TRUE(stored.local.accuracyByType.empty());
    EXPECT_EQ(stored.revision, 1);
    EXPECT_EQ(stored.cloudPrompt,
        kFeedbackAdjustments
            + "For fluency_fillers, the user has found this category useful, but still require clear evidence.");
    EXPECT_DOUBLE_EQ(feedback_.importanceMultiplier(IssueType::fluencyFillers), 1.1);
}

// Grammar is recorded first but its sentence ends up last, so the sentences are not in recording
// order. They are joined by single newlines after the shared header.
TEST_F(FeedbackStoreTest, PromptFollowsEachReaction)
{
    feedback_.record(IssueFeedback::wrong, IssueType::grammar);
    EXPECT_EQ(policy().cloudPrompt,
        kFeedbackAdjustments
            + "For grammar, prior diagnoses were inaccurate; require explicit quoted evidence and be ready to omit "
              "it.");
    feedback_.record(IssueFeedback::notImportant, IssueType::clarity);
    EXPECT_EQ(policy().cloudPrompt,
        kFeedbackAdjustments
            + "For clarity, require exceptional usefulness before ranking it highly.\n"
              "For grammar, prior diagnoses were inaccurate; require explicit quoted evidence and be ready to omit "
              "it.");
}

// The weight is +10 and then -20, which gives -10. No sentence is written at -10, so the prompt
// falls back to the bare base prompt, yet both records still count as revisions.
TEST_F(FeedbackStoreTest, UsefulThenNotImportantLeavesNoSentence)
{
    feedback_.record(IssueFeedback::useful, IssueType::concision);
    feedback_.record(IssueFeedback::notImportant, IssueType::concision);
    EXPECT_EQ(feedback_.weight(IssueType::concision), -10);
    EXPECT_EQ(policy().cloudPrompt, QString::fromLatin1(CoachingPolicy::baseCloudPrompt));
    EXPECT_EQ(policy().revision, 2);
}

// Recording for grammar must not add zero entries for other types. A type with no entry reads as
// the neutral multiplier 1.0.
TEST_F(FeedbackStoreTest, ATypeWithoutFeedbackHasNoEntryAndNeutralMultipliers)
{
    feedback_.record(IssueFeedback::useful, IssueType::grammar);
    const CoachingPolicy stored = policy();
    for (const auto* map : { &stored.local.importanceByType, &stored.local.accuracyByType,
             &stored.cloud.importanceByType, &stored.cloud.accuracyByType }) {
        EXPECT_FALSE(map->contains("toneDiplomacy"));
    }
    EXPECT_EQ(feedback_.importanceMultiplier(IssueType::toneDiplomacy), 1.0);
    EXPECT_EQ(feedback_.accuracyMultiplier(IssueType::toneDiplomacy), 1.0);
}

// The seeded values include the int64 extremes, which a step must handle without overflowing.
TEST_F(FeedbackStoreTest, MigratedWeightsOutsideTheRangeWalkBackStepByStep)
{
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    storeWeights({ { "grammar", -100 }, { "clarity", 100 }, { "concision", 100 }, { "directness", maximum },
                     { "wordChoice", minimum } },
        { { "grammar", 50 }, { "clarity", minimum } });
    // Out-of-range weights are clamped only when read: importance -100 reads as 0.5 and +100 as
    // 1.4, and accuracy +50 reads as 1.0 because accuracy never rises above neutral.
    EXPECT_EQ(feedback_.importanceMultiplier(IssueType::grammar), 0.5);
    EXPECT_EQ(feedback_.importanceMultiplier(IssueType::clarity), 1.4);
    EXPECT_EQ(feedback_.accuracyMultiplier(IssueType::grammar), 1.0);
    EXPECT_EQ(feedback_.accuracyMultiplier(IssueType::clarity), 0.5);

    // Half of these reactions push back toward the range and half push further out.
    feedback_.record(IssueFeedback::useful, IssueType::grammar);
    feedback_.record(IssueFeedback::notImportant, IssueType::clarity);
    feedback_.record(IssueFeedback::useful, IssueType::concision);
    feedback_.record(IssueFeedback::useful, IssueType::directness);
    feedback_.record(IssueFeedback::notImportant, IssueType::wordChoice);
    feedback_.record(IssueFeedback::wrong, IssueType::grammar);
    feedback_.record(IssueFeedback::wrong, IssueType::clarity);
    // A step back toward the range applies to the raw stored value: -100+10 is -90, 100-20 is 80,
    // and accuracy 50-20 is 30. A step outward snaps to the bound: 100 and max become 40 after
    // useful, and min becomes -50 after not important or wrong.
    EXPECT_EQ(feedback_.weight(IssueType::grammar), -90);
    EXPECT_EQ(feedback_.weight(IssueType::clarity), 80);
    EXPECT_EQ(feedback_.weight(IssueType::concision), 40);
    EXPECT_EQ(feedback_.weight(IssueType::directness), 40);
    EXPECT_EQ(feedback_.weight(IssueType::wordChoice), -50);
    EXPECT_EQ(feedback_.accuracyWeight(IssueType::grammar), 30);
    EXPECT_EQ(feedback_.accuracyWeight(IssueType::clarity), -50);
}

// The cloud's grammar accuracy of 30 is ignored. The new value is the local -20 moved one wrong
// step to -40. The cloud's clarity entry, which the local rules lack, survives.
TEST_F(FeedbackStoreTest, TheCloudCopyIsOverwrittenNotRead)
{
    policy_.update([](CoachingPolicy& p) {
        p.local.accuracyByType = { { "grammar", -20 } };
        p.cloud.accuracyByType = { { "grammar", 30 }, { "clarity", -20 } };
    });
    feedback_.record(IssueFeedback::wrong, IssueType::grammar);
    EXPECT_EQ(policy().cloud.accuracyByType, (IssueTypeWeights { { "grammar", -40 }, { "clarity", -20 } }));
}

// Two dismissals and two not-important reactions, each starting from an empty store, must leave
// byte-identical stored data, revision and all.
TEST_F(FeedbackStoreTest, RecordDismissalIsANotImportantReaction)
{
    feedback_.recordDismissal(IssueType::pacePauses);
    feedback_.recordDismissal(IssueType::pacePauses);
    const auto afterDismissals = suite_.dataForKey("coachingPolicy.v1");
    // Clearing the store makes the second pair of reactions start from the same empty state as the
    // first pair.
    policy_.clear();
    feedback_.record(IssueFeedback::notImportant, IssueType::pacePauses);
    feedback_.record(IssueFeedback::notImportant, IssueType::pacePauses);
    // The two paths give the same result: importance -20 twice, giving -40.
    EXPECT_EQ(suite_.dataForKey("coachingPolicy.v1"), afterDismissals);
    EXPECT_EQ(feedback_.weight(IssueType::pacePauses), -40);
}

// A store built on a different suite records into that suite only. This suite stays untouched, and
// nothing is written under the storage key at all.
TEST_F(FeedbackStoreTest, ReactionsStayInTheSuiteOfTheirPolicyStore)
{
    CoachingPolicyStore otherPolicy { Platform::Defaults("com.corvale.tests.otherFeedback"), clock_ };
    FeedbackStore other { otherPolicy };
    other.record(IssueFeedback::wrong, IssueType::grammar);
    EXPECT_EQ(other.accuracyWeight(IssueType::grammar), -20);
    EXPECT_EQ(feedback_.accuracyWeight(IssueType::grammar), 0);
    EXPECT_FALSE(suite_.dataForKey(CoachingPolicyStore::storageKey).has_value());
}

// The rows fit 1 + weight/100, clamped to [0.5, 1.4] for importance and to [0.5, 1.0] for
// accuracy. For example, 10 gives 1.1 and 1.0, -80 gives 0.5 for both, and 100 gives 1.4 and 1.0.
TEST(TypeFactor, MultipliersAreHeldWithinTheirBounds)
{
    struct Case {
        std::int64_t weight;
        double importance;
        double accuracy;
    };
    for (const Case c : { Case { -80, 0.5, 0.5 }, Case { -50, 0.5, 0.5 }, Case { -20, 0.8, 0.8 }, Case { 0, 1.0, 1.0 },
             Case { 10, 1.1, 1.0 }, Case { 40, 1.4, 1.0 }, Case { 100, 1.4, 1.0 } }) {
        EXPECT_DOUBLE_EQ(TypeFactor::importanceMultiplier(c.weight), c.importance) << c.weight;
        EXPECT_DOUBLE_EQ(TypeFactor::accuracyMultiplier(c.weight), c.accuracy) << c.weight;
    }
}

// Only local rules are passed, and the factor is importance times accuracy. For fluencyFillers
// that is 0.5 x 0.5 = 0.25; clarity's accuracy -20 gives 0.8, so 1.4 x 0.8; concision has no
// entry, so 1.0.
TEST(TypeFactor, IsTheProductOfTheLocalMultipliers)
{
    LocalScreeningRules rules;
    rules.importanceByType = { { "fluencyFillers", -80 }, { "grammar", 40 }, { "clarity", 100 } };
    rules.accuracyByType = { { "fluencyFillers", -80 }, { "clarity", -20 } };
    EXPECT_DOUBLE_EQ(TypeFactor::of(rules, IssueType::fluencyFillers), 0.25);
    EXPECT_DOUBLE_EQ(TypeFactor::of(rules, IssueType::grammar), 1.4);
    EXPECT_DOUBLE_EQ(TypeFactor::of(rules, IssueType::clarity), 1.4 * 0.8);
    EXPECT_DOUBLE_EQ(TypeFactor::of(rules, IssueType::concision), 1.0);
}

// The raw value is the exact case name. Decoding accepts nothing else: a different case, trailing
// space, empty text or unknown name gives an empty optional from fromRawValue and a DecodingError
// from fromJson, and so does a JSON number.
TEST(IssueFeedback, RawValuesAndStrictDecoding)
{
    for (const IssueFeedback feedback : { IssueFeedback::useful, IssueFeedback::wrong, IssueFeedback::notImportant }) {
        EXPECT_EQ(IssueFeedback::fromRawValue(feedback.rawValue()), feedback);
        EXPECT_EQ(IssueFeedback::fromJson(feedback.toJson()), feedback);
    }
    EXPECT_EQ(IssueFeedback(IssueFeedback::notImportant).rawValue(), "notImportant");
    EXPECT_EQ(IssueFeedback(IssueFeedback::notImportant).toJson(), json::Json("notImportant"));
    for (const char* other : { "notimportant", "NotImportant", "useful ", "", "dismissed" }) {
        EXPECT_FALSE(IssueFeedback::fromRawValue(other).has_value()) << other;
        EXPECT_THROW(IssueFeedback::fromJson(json::Json(other)), json::DecodingError) << other;
    }
    EXPECT_THROW(IssueFeedback::fromJson(json::Json(1)), json::DecodingError);
}

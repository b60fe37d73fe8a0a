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

const QString kFeedbackAdjustments = QString::fromLatin1(CoachingPolicy::baseCloudPrompt) + "\nPersistent user-feedback adjustments:\n";

// Every case runs against the application's suite inside a private home.
class FeedbackStoreTest : public ::testing::Test {
protected:
    CoachingPolicy policy() const { return CoachingPolicyStore::load(); }

    void storeWeights(IssueTypeWeights importance, IssueTypeWeights accuracy)
    {
        CoachingPolicyStore::update([&](CoachingPolicy& p) {
            p.local.importanceByType = importance;
            p.cloud.importanceByType = importance;
            p.local.accuracyByType = accuracy;
            p.cloud.accuracyByType = accuracy;
        });
    }

    TemporaryDataHomeFixture home_;
};

struct Step {
    std::int64_t importance;
    std::int64_t accuracy;
    double importanceMultiplier;
    double accuracyMultiplier;
};

struct SequenceCase {
    const char* name;
    IssueFeedback feedback;
    std::vector<Step> steps;
};

class FeedbackSequence : public FeedbackStoreTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(FeedbackSequence, MovesTheWeightAndBoundsItInItsDirection)
{
    const SequenceCase& sequence = GetParam();
    std::int64_t revision = policy().revision;
    for (const Step& step : sequence.steps) {
        FeedbackStore::record(sequence.feedback, IssueType::fluencyFillers);
        EXPECT_EQ(policy().revision, ++revision);
        EXPECT_EQ(FeedbackStore::weight(IssueType::fluencyFillers), step.importance);
        EXPECT_EQ(FeedbackStore::accuracyWeight(IssueType::fluencyFillers), step.accuracy);
        EXPECT_DOUBLE_EQ(FeedbackStore::importanceMultiplier(IssueType::fluencyFillers), step.importanceMultiplier);
        EXPECT_DOUBLE_EQ(FeedbackStore::accuracyMultiplier(IssueType::fluencyFillers), step.accuracyMultiplier);
    }
    const CoachingPolicy stored = policy();
    EXPECT_EQ(stored.cloud.importanceByType, stored.local.importanceByType);
    EXPECT_EQ(stored.cloud.accuracyByType, stored.local.accuracyByType);
}

INSTANTIATE_TEST_SUITE_P(Reactions, FeedbackSequence,
    ::testing::Values(
        SequenceCase { "FiveUseful", IssueFeedback::useful,
            { { 10, 0, 1.1, 1.0 }, { 20, 0, 1.2, 1.0 }, { 30, 0, 1.3, 1.0 }, { 40, 0, 1.4, 1.0 }, { 40, 0, 1.4, 1.0 } } },
        SequenceCase { "ThreeWrong", IssueFeedback::wrong, { { 0, -20, 1.0, 0.8 }, { 0, -40, 1.0, 0.6 }, { 0, -50, 1.0, 0.5 } } },
        SequenceCase { "ThreeNotImportant", IssueFeedback::notImportant,
            { { -20, 0, 0.8, 1.0 }, { -40, 0, 0.6, 1.0 }, { -50, 0, 0.5, 1.0 } } }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST_F(FeedbackStoreTest, FirstUsefulReactionIsOneRevisionWithItsPromptLine)
{
    CoachingPolicyStore::ensureStored();
    FeedbackStore::record(IssueFeedback::useful, IssueType::fluencyFillers);
    const CoachingPolicy stored = policy();
    const IssueTypeWeights expected { { "fluencyFillers", 10 } };
    EXPECT_EQ(stored.local.importanceByType, expected);
    EXPECT_EQ(stored.cloud.importanceByType, expected);
    EXPECT_TRUE(stored.local.accuracyByType.empty());
    EXPECT_EQ(stored.revision, 1);
    EXPECT_EQ(stored.cloudPrompt,
        kFeedbackAdjustments + "For fluency_fillers, the user has found this category useful, but still require clear evidence.");
    EXPECT_DOUBLE_EQ(FeedbackStore::importanceMultiplier(IssueType::fluencyFillers), 1.1);
}

TEST_F(FeedbackStoreTest, PromptFollowsEachReaction)
{
    FeedbackStore::record(IssueFeedback::wrong, IssueType::grammar);
    EXPECT_EQ(policy().cloudPrompt,
        kFeedbackAdjustments + "For grammar, prior diagnoses were inaccurate; require explicit quoted evidence and be ready to omit it.");
    FeedbackStore::record(IssueFeedback::notImportant, IssueType::clarity);
    EXPECT_EQ(policy().cloudPrompt,
        kFeedbackAdjustments + "For clarity, require exceptional usefulness before ranking it highly.\n"
                       "For grammar, prior diagnoses were inaccurate; require explicit quoted evidence and be ready to omit it.");
}

TEST_F(FeedbackStoreTest, UsefulThenNotImportantLeavesNoSentence)
{
    FeedbackStore::record(IssueFeedback::useful, IssueType::concision);
    FeedbackStore::record(IssueFeedback::notImportant, IssueType::concision);
    EXPECT_EQ(FeedbackStore::weight(IssueType::concision), -10);
    EXPECT_EQ(policy().cloudPrompt, QString::fromLatin1(CoachingPolicy::baseCloudPrompt));
    EXPECT_EQ(policy().revision, 2);
}

TEST_F(FeedbackStoreTest, ATypeWithoutFeedbackHasNoEntryAndNeutralMultipliers)
{
    FeedbackStore::record(IssueFeedback::useful, IssueType::grammar);
    const CoachingPolicy stored = policy();
    for (const auto* map : { &stored.local.importanceByType, &stored.local.accuracyByType, &stored.cloud.importanceByType,
             &stored.cloud.accuracyByType }) {
        EXPECT_FALSE(map->contains("toneDiplomacy"));
    }
    EXPECT_EQ(FeedbackStore::importanceMultiplier(IssueType::toneDiplomacy), 1.0);
    EXPECT_EQ(FeedbackStore::accuracyMultiplier(IssueType::toneDiplomacy), 1.0);
}

TEST_F(FeedbackStoreTest, MigratedWeightsOutsideTheRangeWalkBackStepByStep)
{
    constexpr auto maximum = std::numeric_limits<std::int64_t>::max();
    constexpr auto minimum = std::numeric_limits<std::int64_t>::min();
    storeWeights({ { "grammar", -100 }, { "clarity", 100 }, { "concision", 100 }, { "directness", maximum }, { "wordChoice", minimum } },
        { { "grammar", 50 }, { "clarity", minimum } });
    EXPECT_EQ(FeedbackStore::importanceMultiplier(IssueType::grammar), 0.5);
    EXPECT_EQ(FeedbackStore::importanceMultiplier(IssueType::clarity), 1.4);
    EXPECT_EQ(FeedbackStore::accuracyMultiplier(IssueType::grammar), 1.0);
    EXPECT_EQ(FeedbackStore::accuracyMultiplier(IssueType::clarity), 0.5);

    FeedbackStore::record(IssueFeedback::useful, IssueType::grammar);
    FeedbackStore::record(IssueFeedback::notImportant, IssueType::clarity);
    FeedbackStore::record(IssueFeedback::useful, IssueType::concision);
    FeedbackStore::record(IssueFeedback::useful, IssueType::directness);
    FeedbackStore::record(IssueFeedback::notImportant, IssueType::wordChoice);
    FeedbackStore::record(IssueFeedback::wrong, IssueType::grammar);
    FeedbackStore::record(IssueFeedback::wrong, IssueType::clarity);
    EXPECT_EQ(FeedbackStore::weight(IssueType::grammar), -90);
    EXPECT_EQ(FeedbackStore::weight(IssueType::clarity), 80);
    EXPECT_EQ(FeedbackStore::weight(IssueType::concision), 40);
    EXPECT_EQ(FeedbackStore::weight(IssueType::directness), 40);
    EXPECT_EQ(FeedbackStore::weight(IssueType::wordChoice), -50);
    EXPECT_EQ(FeedbackStore::accuracyWeight(IssueType::grammar), 30);
    EXPECT_EQ(FeedbackStore::accuracyWeight(IssueType::clarity), -50);
}

TEST_F(FeedbackStoreTest, TheCloudCopyIsOverwrittenNotRead)
{
    CoachingPolicyStore::update([](CoachingPolicy& p) {
        p.local.accuracyByType = { { "grammar", -20 } };
        p.cloud.accuracyByType = { { "grammar", 30 }, { "clarity", -20 } };
    });
    FeedbackStore::record(IssueFeedback::wrong, IssueType::grammar);
    EXPECT_EQ(policy().cloud.accuracyByType, (IssueTypeWeights { { "grammar", -40 }, { "clarity", -20 } }));
}

TEST_F(FeedbackStoreTest, RecordDismissalIsANotImportantReaction)
{
    const Platform::ManualClock clock(json::decodeDate(1000.5));
    FeedbackStore::recordDismissal(IssueType::pacePauses, clock);
    FeedbackStore::recordDismissal(IssueType::pacePauses, clock);
    const auto afterDismissals = AppDataScope::defaults().dataForKey("coachingPolicy.v1");
    CoachingPolicyStore::clear();
    FeedbackStore::record(IssueFeedback::notImportant, IssueType::pacePauses, clock);
    FeedbackStore::record(IssueFeedback::notImportant, IssueType::pacePauses, clock);
    EXPECT_EQ(AppDataScope::defaults().dataForKey("coachingPolicy.v1"), afterDismissals);
    EXPECT_EQ(FeedbackStore::weight(IssueType::pacePauses), -40);
}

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

#include "Corvale/coaching/FeedbackStore.h"

#include "Corvale/coaching/CoachingPolicyStore.h"
#include "Corvale/coaching/TypeFactor.h"
#include "Corvale/base/AppDataScope.h"

namespace Corvale {

namespace {

LocalScreeningRules storedLocalRules()
{
    return CoachingPolicyStore::load(AppDataScope::defaults()).local;
}

std::int64_t movedWeight(IssueFeedback feedback, std::int64_t current)
{
    // Each reaction bounds the weight only in the direction it moves it, so a
    // migrated weight outside the range walks back into it step by step. The
    // comparisons come first so that no migrated extreme can overflow.
    if (feedback == IssueFeedback::useful) {
        return current >= FeedbackStore::maximumWeight - FeedbackStore::usefulStep ? FeedbackStore::maximumWeight
                                                                                   : current + FeedbackStore::usefulStep;
    }
    return current <= FeedbackStore::minimumWeight + FeedbackStore::lowerStep ? FeedbackStore::minimumWeight
                                                                             : current - FeedbackStore::lowerStep;
}

} // namespace

void FeedbackStore::record(IssueFeedback feedback, IssueType type, const Platform::Clock& clock)
{
    const bool accuracy = feedback == IssueFeedback::wrong;
    CoachingPolicyStore::update(
        AppDataScope::defaults(),
        [&](CoachingPolicy& policy) {
            auto& local = accuracy ? policy.local.accuracyByType : policy.local.importanceByType;
            auto& cloud = accuracy ? policy.cloud.accuracyByType : policy.cloud.importanceByType;
            const std::int64_t weight = movedWeight(feedback, weightFor(local, type));
            local[type.rawValue()] = weight;
            cloud[type.rawValue()] = weight;
        },
        clock);
}

void FeedbackStore::recordDismissal(IssueType type, const Platform::Clock& clock)
{
    record(IssueFeedback::notImportant, type, clock);
}

std::int64_t FeedbackStore::weight(IssueType type)
{
    return weightFor(storedLocalRules().importanceByType, type);
}

std::int64_t FeedbackStore::accuracyWeight(IssueType type)
{
    return weightFor(storedLocalRules().accuracyByType, type);
}

double FeedbackStore::importanceMultiplier(IssueType type)
{
    return TypeFactor::importanceMultiplier(weight(type));
}

double FeedbackStore::accuracyMultiplier(IssueType type)
{
    return TypeFactor::accuracyMultiplier(accuracyWeight(type));
}

} // namespace Corvale

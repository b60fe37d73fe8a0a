#include "Corvale/coaching/FeedbackStore.h"

#include "Corvale/coaching/TypeFactor.h"

namespace Corvale {

namespace {

std::int64_t movedWeight(IssueFeedback feedback, std::int64_t current)
{
    // Each reaction bounds the weight only in the direction it moves it, so a
    // migrated weight outside the range walks back into it step by step. The
    // comparisons come first so that no migrated extreme can overflow.
    if (feedback == IssueFeedback::useful) {
        return current >= FeedbackStore::maximumWeight - FeedbackStore::usefulStep
            ? FeedbackStore::maximumWeight
            : current + FeedbackStore::usefulStep;
    }
    return current <= FeedbackStore::minimumWeight + FeedbackStore::lowerStep ? FeedbackStore::minimumWeight
                                                                              : current - FeedbackStore::lowerStep;
}

} // namespace

void FeedbackStore::record(IssueFeedback feedback, IssueType type)
{
    const bool accuracy = feedback == IssueFeedback::wrong;
    policy_.update([&](CoachingPolicy& policy) {
        auto& local = accuracy ? policy.local.accuracyByType : policy.local.importanceByType;
        auto& cloud = accuracy ? policy.cloud.accuracyByType : policy.cloud.importanceByType;
        const std::int64_t weight = movedWeight(feedback, weightFor(local, type));
        local[type.rawValue()] = weight;
        cloud[type.rawValue()] = weight;
    });
}

void FeedbackStore::recordDismissal(IssueType type)
{
    record(IssueFeedback::notImportant, type);
}

std::int64_t FeedbackStore::weight(IssueType type) const
{
    return weightFor(policy_.load().local.importanceByType, type);
}

std::int64_t FeedbackStore::accuracyWeight(IssueType type) const
{
    return weightFor(policy_.load().local.accuracyByType, type);
}

double FeedbackStore::importanceMultiplier(IssueType type) const
{
    return TypeFactor::importanceMultiplier(weight(type));
}

double FeedbackStore::accuracyMultiplier(IssueType type) const
{
    return TypeFactor::accuracyMultiplier(accuracyWeight(type));
}

} // namespace Corvale

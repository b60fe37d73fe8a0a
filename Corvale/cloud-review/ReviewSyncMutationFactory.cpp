/*
 * Builds review-sync queue entries. make() fills every field as given under a new id from
 * newMutationID(), and creation() and deletion() are its two fixed shapes.
 */
#include "Corvale/cloud-review/ReviewSyncMutationFactory.h"

namespace Corvale {

ReviewSyncMutation ReviewSyncMutationFactory::make(Platform::Uuid reviewID, QString kind,
    std::optional<ReviewArchive> archive, std::optional<Platform::Uuid> issueID, std::optional<bool> selected,
    std::optional<IssueType> focusType, std::optional<IssueFeedback> feedbackReason)
{
    // The id is drawn anew on each call; a caller cannot supply or reuse one.
    ReviewSyncMutation mutation(newMutationID(), reviewID, std::move(kind));
    mutation.archive = std::move(archive);
    mutation.issueID = issueID;
    mutation.selected = selected;
    mutation.focusType = focusType;
    mutation.feedbackReason = feedbackReason;
    return mutation;
}

ReviewSyncMutation ReviewSyncMutationFactory::creation(const ReviewArchive& archive)
{
    return make(
        archive.id(), QStringLiteral("create"), archive, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

ReviewSyncMutation ReviewSyncMutationFactory::deletion(Platform::Uuid reviewID)
{
    return make(
        reviewID, QStringLiteral("delete"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

QString ReviewSyncMutationFactory::newMutationID()
{
    // Lower-cased, so every id made here has one letter case whatever uuidString() returns.
    return QString::fromStdString(Platform::Uuid::random().uuidString()).toLower();
}

} // namespace Corvale

#include "Corvale/storage/SecureSessionStore.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendCoachingResult.h"
#include "Corvale/backend/BackendEnvironment.h"
#include "Corvale/storage/BackendReviewImport.h"
#include "Corvale/storage/BackendReviewImportContext.h"
#include "Corvale/model/ReviewArchive.h"

namespace Corvale {

namespace {

// Earlier reviews' snapshots, newest first, without the archive being
// imported: a review must not be compared with itself.
std::vector<ProgressSnapshot> progressHistory(const SecureSessionStore& store, const Platform::Uuid& archiveID)
{
    std::vector<ProgressSnapshot> history;
    for (const ReviewArchive& review : store.allReviews()) {
        if (review.id() != archiveID && review.progressSnapshot()) {
            history.push_back(*review.progressSnapshot());
        }
    }
    return history;
}

} // namespace

ReviewArchive SecureSessionStore::importBackendReview(const BackendCoachingResult& result,
    const BackendReviewImportContext& context, const BackendEnvironment& environment, const QString& provider,
    bool localOnly, const QString& modelLabel, Platform::json::Date completedAt,
    std::optional<std::int64_t> analyzedSegmentCount) const
{
    // Only reviews of the production backend belong in the user's archive;
    // refused before any file is touched.
    if (environment.kind() != BackendEnvironment::Kind::production) {
        throw BackendClientError(BackendClientError::Kind::invalidResponse);
    }
    const OperationScope operation(*this);
    const Platform::Uuid archiveID = BackendReviewImport::archiveID(context, environment);
    const std::optional<ReviewArchive> existing = review(archiveID);
    ReviewArchive archive = BackendReviewImport::archive(result, context, environment, provider, localOnly, modelLabel,
        completedAt, existing, progressHistory(*this, archiveID), analyzedSegmentCount);
    // A saved archive is never rewritten here: it holds the user's later
    // choices, and archive() has already checked it is this very import.
    if (!existing) {
        saveReview(archive);
    }
    return archive;
}

} // namespace Corvale

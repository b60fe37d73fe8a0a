#pragma once

namespace Corvale {

// What the review sync needs of the workday coordinator. The sync is handed
// it as a std::weak_ptr and never keeps it alive: a run whose coordinator has
// gone skips the reload.
class ReviewSyncCoordinator {
public:
    virtual ~ReviewSyncCoordinator();

    // When the signed-in account owns the local data, replaces the review
    // history with the stored reviews and derives the current review and the
    // next focus from it; when the store cannot be listed, records
    // "review_sync_reload_failed" and changes nothing. GUI thread; never
    // throws.
    virtual void reloadSyncedReviews() = 0;

protected:
    ReviewSyncCoordinator() = default;
    ReviewSyncCoordinator(const ReviewSyncCoordinator&) = default;
    ReviewSyncCoordinator& operator=(const ReviewSyncCoordinator&) = default;
};

} // namespace Corvale

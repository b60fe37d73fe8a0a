/*
 * Builds each outcome kind by constructing the variant with std::in_place_index at that kind's
 * position. This lets kind() cast index() straight back to Kind. Reordering Kind without
 * reordering Payload, or the reverse, would break that mapping and every index used here.
 */
#include "Corvale/cloud-review/BackendReviewRunOutcome.h"

namespace Corvale {

BackendReviewRunOutcome BackendReviewRunOutcome::pending(BackendReviewJournal journal)
{
    return BackendReviewRunOutcome(Payload(std::in_place_index<0>, std::move(journal)));
}

BackendReviewRunOutcome BackendReviewRunOutcome::saved(ReviewArchive archive)
{
    return BackendReviewRunOutcome(Payload(std::in_place_index<1>, std::move(archive)));
}

BackendReviewRunOutcome BackendReviewRunOutcome::previouslySaved(Platform::Uuid archiveID)
{
    return BackendReviewRunOutcome(Payload(std::in_place_index<2>, archiveID));
}

BackendReviewRunOutcome BackendReviewRunOutcome::terminal(BackendReviewTask task)
{
    return BackendReviewRunOutcome(Payload(std::in_place_index<3>, std::move(task)));
}

BackendReviewRunOutcome BackendReviewRunOutcome::empty()
{
    return BackendReviewRunOutcome(Payload(std::in_place_index<4>));
}

} // namespace Corvale

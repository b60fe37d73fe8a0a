/*
 * Forwards review sync's reload request to the function it was built with.
 */
#include "Corvale/coordinator/SyncedReviewsReloader.h"

namespace Corvale {

void SyncedReviewsReloader::reloadSyncedReviews()
{
    reload_();
}

} // namespace Corvale

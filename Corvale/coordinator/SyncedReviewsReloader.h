#pragma once

#include "Corvale/cloud-review/ReviewSyncCoordinator.h"

#include <functional>
#include <utility>

namespace Corvale {

// What review sync holds of the workday coordinator: the coordinator is a
// QObject owned by the composition root, so sync gets this small object
// instead, which the coordinator owns and hands out weakly.
class SyncedReviewsReloader final : public ReviewSyncCoordinator {
public:
    explicit SyncedReviewsReloader(std::function<void()> reload)
        : reload_(std::move(reload))
    {
    }

    void reloadSyncedReviews() override;

private:
    std::function<void()> reload_;
};

} // namespace Corvale

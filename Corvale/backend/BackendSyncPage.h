#pragma once

#include "Corvale/backend/BackendSyncEvent.h"
#include "Platform/json/Json.h"

#include <cstdint>
#include <vector>

namespace Corvale {

// One page of the account's review-sync feed. The sync model checks the
// page's size and cursor; decoding checks only the JSON types, and one bad
// event fails the whole page.
struct BackendSyncPage {
    std::vector<BackendSyncEvent> changes;
    // The feed position after this page; the next page is asked "after" it.
    std::int64_t cursor = 0;
    bool hasMore = false;

    static BackendSyncPage fromJson(const Platform::json::Json& json);
};

} // namespace Corvale

/*
 * Decodes one page of the review-sync feed: all of its events in order, the cursor after them, and
 * whether more pages follow. The first event that fails to decode fails the whole page.
 */
#include "Corvale/backend/BackendSyncPage.h"

#include "Corvale/backend/BackendWireDecoding.h"

namespace Corvale {

namespace json = Platform::json;

BackendSyncPage BackendSyncPage::fromJson(const json::Json& object)
{
    BackendSyncPage page;
    // Events keep the order the backend sent them in.
    for (const json::Json& event : wire::requireArray(object, "changes")) {
        page.changes.push_back(BackendSyncEvent::fromJson(event));
    }
    page.cursor = json::require<std::int64_t>(object, "cursor");
    page.hasMore = json::require<bool>(object, "hasMore");
    return page;
}

} // namespace Corvale

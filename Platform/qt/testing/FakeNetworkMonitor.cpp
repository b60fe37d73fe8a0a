/*
 * Records each start call and its handler in the shared test state.
 */
#include "Platform/qt/testing/FakeNetworkMonitor.h"

namespace Platform::qt {

void FakeNetworkMonitor::start(Handler handler)
{
    ++state_->starts;
    state_->handler = std::move(handler);
}

} // namespace Platform::qt

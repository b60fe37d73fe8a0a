/*
 * Checks the static mapping SystemNetworkMonitor::usable(): unknown gives no answer (nullopt),
 * disconnected gives false, and local, site and online give true.
 */
#include "Platform/qt/SystemNetworkMonitor.h"

#include <gtest/gtest.h>

namespace {

using Reachability = Platform::qt::SystemNetworkMonitor::Reachability;

TEST(SystemNetworkMonitorTest, OnlyAnyReachabilityBeyondDisconnectedIsUsable)
{
    struct Case {
        Reachability reachability;
        std::optional<bool> usable;
    };
    const Case cases[] = {
        { Reachability::unknown, std::nullopt },
        { Reachability::disconnected, false },
        { Reachability::local, true },
        { Reachability::site, true },
        { Reachability::online, true },
    };
    for (const auto& [reachability, usable] : cases) {
        // The enum is printed as its integer, so a failing case names its reachability.
        EXPECT_EQ(Platform::qt::SystemNetworkMonitor::usable(reachability), usable) << static_cast<int>(reachability);
    }
}

} // namespace

#pragma once

#include <optional>

namespace Corvale {

// Tells a return of the network from its first report or a repeated one.
struct NetworkRecoveryPolicy {
    // The last report: none before the first one.
    std::optional<bool> online;

    // Remembers `online`; true exactly when it turns a remembered offline
    // into online, so the first report after launch never counts.
    bool update(bool online);

    bool operator==(const NetworkRecoveryPolicy&) const = default;
};

} // namespace Corvale

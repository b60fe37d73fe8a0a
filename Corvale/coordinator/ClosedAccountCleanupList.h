#pragma once

#include "Platform/Defaults.h"

#include <QString>

#include <set>

namespace Corvale {

// The owner identities whose closed-account clean-up was asked for and has
// not finished, under "closedAccountLocalCleanup" in the application's
// defaults: what is retried at start-up and when the network returns. Each
// change reads the stored list afresh, so clean-ups that interleave never
// write back an old copy over each other's changes.
class ClosedAccountCleanupList {
public:
    ClosedAccountCleanupList() = delete;

    static constexpr const char* key = "closedAccountLocalCleanup";

    // A missing or malformed value counts as empty.
    static std::set<QString> load(const Platform::Defaults& defaults);
    static void add(const QString& ownerIdentity, Platform::Defaults& defaults);
    static void remove(const QString& ownerIdentity, Platform::Defaults& defaults);

private:
    static void store(const std::set<QString>& identities, Platform::Defaults& defaults);
};

} // namespace Corvale

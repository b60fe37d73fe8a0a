#pragma once

#include <QString>

namespace Corvale {

// One line of the first-run setup's list of how speech is handled: a text
// with a system symbol.
struct PrivacySetupPoint {
    QString text {};
    QString icon {};

    bool operator==(const PrivacySetupPoint&) const = default;
};

} // namespace Corvale

#pragma once

#include "Platform/Uuid.h"

#include <QString>

namespace Corvale {

// One improvement as the progress panel lists it. The texts are shown
// verbatim.
struct ProgressSignalRow {
    Platform::Uuid id {};
    QString title {};
    QString detail {};
    // "改善 12%": the signal's percent as it is, zero and negatives included.
    QString improvementText {};

    bool operator==(const ProgressSignalRow&) const = default;
};

} // namespace Corvale

#pragma once

#include "Corvale/coaching/CandidateMoment.h"

#include <QString>

#include <vector>

namespace Corvale {

// What the on-device screening stage hands back: every candidate it was given,
// in the same order, with only `score` replaced.
struct OnDeviceScreeningResult {
    std::vector<CandidateMoment> candidates;
    // True when the model answered at least one batch.
    bool modelUsed = false;
    int successfulBatches = 0;
    // The Chinese sentence the processing page shows for this stage.
    QString statusLabel;
};

} // namespace Corvale

#pragma once

#include "Platform/ml/ModelConfiguration.h"

namespace Murmuro {

// The voice activity detector's settings. No value is checked.
struct VadConfig {
    // A chunk whose speech probability is at or above this counts as voice.
    float defaultThreshold = 0.85f;
    // Carried along; nothing reads it.
    bool debugMode = false;
    Platform::ml::ComputeUnits computeUnits = Platform::ml::ComputeUnits::cpuAndNeuralEngine;

    static VadConfig defaultConfig() { return VadConfig {}; }

    bool operator==(const VadConfig&) const = default;
};

} // namespace Murmuro

#pragma once

#include <string>

namespace Platform::ml {

// Which processors a model may run on. Every model runs on the CPU here; the
// choice is recorded and logged so callers keep their intent visible.
enum class ComputeUnits {
    cpuOnly,
    cpuAndGPU,
    all,
    cpuAndNeuralEngine,
};

inline std::string computeUnitsName(ComputeUnits units)
{
    switch (units) {
    case ComputeUnits::cpuOnly:
        return "cpuOnly";
    case ComputeUnits::cpuAndGPU:
        return "cpuAndGPU";
    case ComputeUnits::all:
        return "all";
    case ComputeUnits::cpuAndNeuralEngine:
        return "cpuAndNeuralEngine";
    }
    return "unknown";
}

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    bool allowLowPrecisionAccumulationOnGPU = false;

    bool operator==(const ModelConfiguration&) const = default;
};

} // namespace Platform::ml

#pragma once

#include "Murmuro/asr/TdtConfig.h"

namespace Murmuro {

struct ASRConfig {
    // Rate the recogniser works at: the divisor of a result's duration and the
    // target rate of the disk-backed file road.
    int sampleRate = 16000;
    TdtConfig tdtConfig = TdtConfig::defaultConfig();
    bool streamingEnabled = true;
    // Estimated sample count above which a file takes the disk-backed road.
    int streamingThreshold = 480000;

    // The default recogniser configuration.
    static ASRConfig defaultConfig() { return ASRConfig {}; }

    bool operator==(const ASRConfig&) const = default;
};

} // namespace Murmuro

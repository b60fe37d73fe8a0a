#pragma once

#include "Murmuro/vocabulary/CtcModelVariant.h"
#include "Platform/ml/Model.h"
#include "Platform/ml/ModelConfiguration.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace Murmuro {

// The CTC model pair that scores audio for vocabulary boosting. Copies share
// the loaded models.
struct CtcModels {
    std::shared_ptr<const Platform::ml::Model> melSpectrogram;
    std::shared_ptr<const Platform::ml::Model> encoder;
    Platform::ml::ModelConfiguration configuration;
    // CTC token id to token text; its size is the blank id.
    std::map<int, std::string> vocabulary;
    CtcModelVariant variant = CtcModelVariant::ctc110m;

    bool operator==(const CtcModels&) const = default;

    // The variant's folder in the model cache:
    // <application support>/Murmuro/Models/<repository folder>.
    static std::filesystem::path defaultCacheDirectory(CtcModelVariant variant);
};

} // namespace Murmuro

#pragma once

#include "Murmuro/asr/AsrModelVersion.h"
#include "Platform/ml/Model.h"

#include <map>
#include <memory>
#include <string>

namespace Murmuro {

// The transducer model set. An immutable value: copies share the four loaded
// models.
struct AsrModels {
    std::shared_ptr<const Platform::ml::Model> encoder;
    std::shared_ptr<const Platform::ml::Model> preprocessor;
    std::shared_ptr<const Platform::ml::Model> decoder;
    std::shared_ptr<const Platform::ml::Model> joint;
    // The compute units the encoder, decoder and joint were loaded with.
    Platform::ml::ModelConfiguration configuration;
    std::map<int, std::string> vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    // The preprocessor and the encoder are always separate models.
    bool usesSplitFrontend() const { return true; }
};

} // namespace Murmuro

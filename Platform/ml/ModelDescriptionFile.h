#pragma once

#include "Platform/ml/FeatureDescription.h"
#include "Platform/ml/ModelDescription.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Platform::ml {

// The file beside "model.pt" in a compiled model folder that declares the
// model's inputs: a JSON list of {"name", "shape", "dataType"} objects, the
// type one of "Float32", "Float16", "Float64" or "Int32".
class ModelDescriptionFile {
public:
    static constexpr const char* fileName = "inputs.json";

    // The description in `compiledModelFolder`; empty when the folder has no
    // description file. Throws PlatformError (domain "MLModel") when the file
    // cannot be read or is malformed (bad JSON, a missing or mistyped field,
    // an unknown type, a dimension below -1, an empty or repeated name).
    static ModelDescription read(const std::filesystem::path& compiledModelFolder);

    // Writes the inputs into `compiledModelFolder` atomically. Throws
    // PlatformError (domain "MLModel") when the file cannot be written.
    static void write(const std::filesystem::path& compiledModelFolder, const std::vector<FeatureDescription>& inputs);
};

} // namespace Platform::ml

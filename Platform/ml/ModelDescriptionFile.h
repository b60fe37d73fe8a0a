#pragma once

#include "Platform/ml/FeatureDescription.h"
#include "Platform/ml/ModelDescription.h"

#include <filesystem>
#include <string>
#include <vector>

namespace Platform::ml {

// The files beside "model.pt" in a compiled model folder that declare the
// model's inputs ("inputs.json") and outputs ("outputs.json"). Each is a JSON
// list of feature objects:
// - "name";
// - "type": "MultiArray" (the default when absent), "Int64", "Double",
//   "String", "Image", "Dictionary" or "Sequence";
// - for a multi-array, "shape" (a list of sizes, each at least -1) and
//   "dataType" ("Float32", "Float16", "Float64" or "Int32"), and optionally
//   "enumeratedShapes" (a list of shapes) and "sizeRangeForDimension" (a list
//   of {"lowerBound", "upperBound"}, the upper bound absent or null when the
//   range is open).
class ModelDescriptionFile {
public:
    static constexpr const char* fileName = "inputs.json";
    static constexpr const char* outputsFileName = "outputs.json";

    // The description in `compiledModelFolder`; a side without its file
    // declares nothing. Throws PlatformError (domain "MLModel") when a file
    // cannot be read or is malformed (bad JSON, a missing or mistyped field,
    // an unknown type, a dimension below -1, a bad size range, an empty or
    // repeated name).
    static ModelDescription read(const std::filesystem::path& compiledModelFolder);

    // Writes the inputs / the outputs into `compiledModelFolder` atomically.
    // Throws PlatformError (domain "MLModel") when the file cannot be written.
    static void write(const std::filesystem::path& compiledModelFolder, const std::vector<FeatureDescription>& inputs);
    static void writeOutputs(
        const std::filesystem::path& compiledModelFolder, const std::vector<FeatureDescription>& outputs);
};

} // namespace Platform::ml

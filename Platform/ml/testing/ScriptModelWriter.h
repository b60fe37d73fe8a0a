#pragma once

#include "Platform/ml/FeatureDescription.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Platform::ml {

// Writes compiled model folders from TorchScript source, so tests and tools
// can build small models without including the runtime's headers.
//
// The source defines the methods of a module named "Model"; Model::load
// expects `forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]`.
// Source compiled here has no `torch.<dtype>` names (they come from Python):
// convert with `.half()`, `.float()`, `.double()`, `.int()`, `.long()`, or pass
// the type's number as `dtype=` (5 float16, 6 float32, 7 float64, 3 int32,
// 4 int64, 11 bool).
class ScriptModelWriter {
public:
    // A float32 tensor: its shape, outermost dimension first, and its
    // shape-product values in row-major order.
    struct FloatTensor {
        std::vector<std::int64_t> shape;
        std::vector<float> values;
    };

    // Creates `compiledModelFolder` (and its parents) and writes its
    // "model.pt", and its input and output descriptions when `inputs` and
    // `outputs` are not empty. Each buffer is registered on the module before the source
    // is compiled, so the source reads it as `self.<name>`. Throws
    // PlatformError (domain "MLModel") when the source does not compile, a
    // buffer's values do not fill its shape, or the folder cannot be written.
    //
    // Each of `quantisedProducts`, a matrix [in, out] or a stack of them
    // [layers, in, out], becomes instead the list attribute `self.<name>`
    // of its matrices' dynamically quantised int8 weights (per tensor,
    // prepacked for the runtime's engine), which the source multiplies by as
    // `quantized.linear_dynamic(x, self.<name>[layer])`.
    static void write(const std::filesystem::path& compiledModelFolder, const std::string& torchScriptSource,
        const std::map<std::string, FloatTensor>& buffers = {}, const std::vector<FeatureDescription>& inputs = {},
        const std::vector<FeatureDescription>& outputs = {},
        const std::map<std::string, FloatTensor>& quantisedProducts = {});
};

} // namespace Platform::ml

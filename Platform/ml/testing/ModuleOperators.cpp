/*
 * Loads a folder's "model.pt" and applies the runtime's product, convolution and elementwise
 * rewrites to it, as a model is prepared for its first call. It then counts operators over every
 * function in the module's compilation unit, nested blocks included.
 */
#include "Platform/ml/testing/ModuleOperators.h"

#include "Platform/ml/runtime/Convolutions.h"
#include "Platform/ml/runtime/Elementwise.h"
#include "Platform/ml/runtime/TiledProducts.h"

#include <torch/csrc/jit/api/function_impl.h>
#include <torch/script.h>

namespace Platform::ml {

namespace {

void countBlock(torch::jit::Block* block, std::map<std::string, int>& counts)
{
    for (torch::jit::Node* node : block->nodes()) {
        ++counts[node->kind().toQualString()];
        for (torch::jit::Block* inner : node->blocks()) {
            countBlock(inner, counts);
        }
    }
}

} // namespace

std::map<std::string, int> ModuleOperators::afterLoading(const std::filesystem::path& compiledModelFolder)
{
    torch::jit::Module module = torch::jit::load((compiledModelFolder / "model.pt").string());
    // Counting waits until all three passes have run, so the map shows the operators they left
    // rather than the archive's own.
    TiledProducts::routeProducts(module);
    Convolutions::routeConvolutions(module);
    Elementwise::routeElementwise(module);
    std::map<std::string, int> counts;
    // The whole compilation unit is walked, not just forward, so methods and functions forward
    // calls are counted too.
    for (torch::jit::Function* function : module._ivalue()->compilation_unit()->get_functions()) {
        countBlock(torch::jit::toGraphFunction(*function).graph()->block(), counts);
    }
    return counts;
}

} // namespace Platform::ml

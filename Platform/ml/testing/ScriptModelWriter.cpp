#include "Platform/ml/testing/ScriptModelWriter.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/ModelDescriptionFile.h"
#include "Platform/ml/ModelRuntime.h"

#include <torch/csrc/jit/frontend/resolver.h>
#include <torch/csrc/jit/frontend/sugared_value.h>
#include <torch/csrc/jit/runtime/operator.h>
#include <torch/script.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <system_error>

namespace Platform::ml {

namespace {

const char* const kDomain = "MLModel";

[[noreturn]] void fail(const std::string& message)
{
    throw PlatformError(kDomain, -1, message);
}

at::Tensor tensorFrom(const std::string& name, const ScriptModelWriter::FloatTensor& buffer)
{
    const std::int64_t count
        = std::accumulate(buffer.shape.begin(), buffer.shape.end(), std::int64_t { 1 }, std::multiplies<>());
    if (count != static_cast<std::int64_t>(buffer.values.size())) {
        fail("Buffer '" + name + "' has " + std::to_string(buffer.values.size()) + " values for "
            + std::to_string(count) + " elements");
    }
    // from_blob only borrows the vector; the module keeps its own copy.
    return at::from_blob(const_cast<float*>(buffer.values.data()), buffer.shape, at::kFloat).clone();
}

// The default names, and the quantised operators as `quantized.<op>`.
struct QuantisedOperatorResolver final : torch::jit::Resolver {
    std::shared_ptr<torch::jit::SugaredValue> resolveValue(
        const std::string& name, torch::jit::GraphFunction& function, const torch::jit::SourceRange& location) override
    {
        if (name == "quantized") {
            return std::make_shared<torch::jit::BuiltinModule>("quantized");
        }
        return torch::jit::nativeResolver()->resolveValue(name, function, location);
    }

    c10::TypePtr resolveType(const std::string& name, const torch::jit::SourceRange& location) override
    {
        return torch::jit::nativeResolver()->resolveType(name, location);
    }
};

// Weights [out, in] quantised to int8 with one scale and prepacked for the
// runtime's quantised engine, as dynamic quantisation leaves a Linear's.
c10::IValue prepackedInt8(const at::Tensor& weight)
{
    static const auto prepack
        = torch::jit::getOperatorForLiteral("quantized::linear_prepack(Tensor W, Tensor? B=None) -> "
                                            "__torch__.torch.classes.quantized.LinearPackedParamsBase");
    const double scale = std::max(weight.abs().max().item<double>() / 127.0, 1e-12);
    torch::jit::Stack stack { at::quantize_per_tensor(weight, scale, 0, at::kQInt8), c10::IValue() };
    prepack->getOperation()(stack);
    return stack.back();
}

void addQuantisedProduct(torch::jit::Module& module, const std::string& name, const at::Tensor& matrices)
{
    if (matrices.dim() != 2 && matrices.dim() != 3) {
        fail("Quantised product '" + name + "' must be [in, out] or [layers, in, out]");
    }
    const at::Tensor stack = matrices.dim() == 2 ? matrices.unsqueeze(0) : matrices;
    c10::List<c10::IValue> layers(prepackedInt8(stack[0].t().contiguous()).type());
    for (std::int64_t layer = 0; layer < stack.size(0); ++layer) {
        layers.push_back(prepackedInt8(stack[layer].t().contiguous()));
    }
    module.register_attribute(name, c10::ListType::create(layers.elementType()), layers);
}

void buildAndSave(const std::filesystem::path& file, const std::string& source,
    const std::map<std::string, ScriptModelWriter::FloatTensor>& buffers,
    const std::map<std::string, ScriptModelWriter::FloatTensor>& quantisedProducts)
{
    torch::jit::Module module("Model");
    for (const auto& [name, buffer] : buffers) {
        module.register_buffer(name, tensorFrom(name, buffer));
    }
    if (!quantisedProducts.empty()) {
        // The engine the runtime runs int8 products on packs them.
        ModelRuntime::ensureConfigured();
    }
    for (const auto& [name, matrices] : quantisedProducts) {
        addQuantisedProduct(module, name, tensorFrom(name, matrices));
    }
    module.define(source, std::make_shared<QuantisedOperatorResolver>());
    module.save(file.string());
}

} // namespace

void ScriptModelWriter::write(const std::filesystem::path& compiledModelFolder, const std::string& torchScriptSource,
    const std::map<std::string, FloatTensor>& buffers, const std::vector<FeatureDescription>& inputs,
    const std::vector<FeatureDescription>& outputs, const std::map<std::string, FloatTensor>& quantisedProducts)
{
    std::error_code error;
    std::filesystem::create_directories(compiledModelFolder, error);
    if (error) {
        fail("Cannot create model folder " + compiledModelFolder.string() + ": " + error.message());
    }
    try {
        buildAndSave(compiledModelFolder / "model.pt", torchScriptSource, buffers, quantisedProducts);
    } catch (const PlatformError&) {
        throw;
    } catch (const c10::Error& e) {
        fail("Cannot write model " + compiledModelFolder.string() + ": " + e.what_without_backtrace());
    } catch (const std::exception& e) {
        fail("Cannot write model " + compiledModelFolder.string() + ": " + e.what());
    }
    if (!inputs.empty()) {
        ModelDescriptionFile::write(compiledModelFolder, inputs);
    } else {
        // A folder written again without inputs must not keep the old ones.
        std::filesystem::remove(compiledModelFolder / ModelDescriptionFile::fileName, error);
    }
    if (!outputs.empty()) {
        ModelDescriptionFile::writeOutputs(compiledModelFolder, outputs);
    } else {
        std::filesystem::remove(compiledModelFolder / ModelDescriptionFile::outputsFileName, error);
    }
}

} // namespace Platform::ml

/*
 * Runs inside the dynamically loaded library and builds a module named "Model". Buffers are copied
 * into tensors and registered, and each quantised product becomes a list attribute of prepacked
 * int8 weights. The source is then compiled against a resolver that also knows `quantized`, and
 * the module is saved. The exported function turns every exception into the failure string, so
 * none crosses the library boundary.
 */
#include "Platform/ml/testing/ScriptModuleRequest.h"

#include <torch/csrc/jit/frontend/resolver.h>
#include <torch/csrc/jit/frontend/sugared_value.h>
#include <torch/csrc/jit/runtime/operator.h>
#include <torch/script.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <stdexcept>

namespace Platform::ml {

namespace {

// A request this writer refuses, its message as it stands.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string& message)
{
    throw Refused(message);
}

at::Tensor tensorFrom(const std::string& name, const ScriptModelWriter::FloatTensor& buffer)
{
    // The count is the product of the shape, 1 for an empty shape: shape {2, 3} needs exactly 6
    // values.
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

// Weights [out, in] quantised to int8 with one scale and prepacked, as
// dynamic quantisation leaves a Linear's: by libtorch's default engine here,
// which matters not, for the model's process packs them again for its own.
c10::IValue prepackedInt8(const at::Tensor& weight)
{
    static const auto prepack
        = torch::jit::getOperatorForLiteral("quantized::linear_prepack(Tensor W, Tensor? B=None) -> "
                                            "__torch__.torch.classes.quantized.LinearPackedParamsBase");
    // One symmetric scale maps the largest magnitude to 127: a matrix whose largest absolute value
    // is 2.54 gets scale 0.02. The floor keeps an all-zero matrix from getting scale 0.
    const double scale = std::max(weight.abs().max().item<double>() / 127.0, 1e-12);
    // The stack holds the quantised weight and a None bias; running the operation replaces them
    // with its packed result, read from the back.
    torch::jit::Stack stack { at::quantize_per_tensor(weight, scale, 0, at::kQInt8), c10::IValue() };
    prepack->getOperation()(stack);
    return stack.back();
}

void addQuantisedProduct(torch::jit::Module& module, const std::string& name, const at::Tensor& matrices)
{
    if (matrices.dim() != 2 && matrices.dim() != 3) {
        fail("Quantised product '" + name + "' must be [in, out] or [layers, in, out]");
    }
    // A lone matrix becomes a stack of one, so both shapes go through the same loop and give a
    // list.
    const at::Tensor stack = matrices.dim() == 2 ? matrices.unsqueeze(0) : matrices;
    // The list's element type is taken from packing the first matrix; that packed value is not
    // stored, as the loop packs every layer itself.
    c10::List<c10::IValue> layers(prepackedInt8(stack[0].t().contiguous()).type());
    for (std::int64_t layer = 0; layer < stack.size(0); ++layer) {
        // Each [in, out] matrix is transposed to the [out, in] layout a Linear's weight has, and
        // made contiguous before quantising.
        layers.push_back(prepackedInt8(stack[layer].t().contiguous()));
    }
    module.register_attribute(name, c10::ListType::create(layers.elementType()), layers);
}

void buildAndSave(const std::filesystem::path& file, const std::string& source,
    const std::map<std::string, ScriptModelWriter::FloatTensor>& buffers,
    const std::map<std::string, ScriptModelWriter::FloatTensor>& quantisedProducts)
{
    torch::jit::Module module("Model");
    // Buffers and attributes must exist before define, because the compiled source refers to them
    // as self.<name>.
    for (const auto& [name, buffer] : buffers) {
        module.register_buffer(name, tensorFrom(name, buffer));
    }
    for (const auto& [name, matrices] : quantisedProducts) {
        addQuantisedProduct(module, name, tensorFrom(name, matrices));
    }
    // Without this resolver the compiler would not know the name `quantized` used for
    // quantized.linear_dynamic.
    module.define(source, std::make_shared<QuantisedOperatorResolver>());
    module.save(file.string());
}

} // namespace

} // namespace Platform::ml

// Exceptions stay on this side: the program that loaded the library gets
// the message.
extern "C" __attribute__((visibility("default"))) void corvaleWriteScriptModule(
    const Platform::ml::ScriptModuleRequest& request, std::string& failure)
{
    // Refused messages are reported as they stand, while libtorch's and other errors get this
    // prefix naming the folder.
    const std::string cannot = "Cannot write model " + request.compiledModelFolder.string() + ": ";
    try {
        Platform::ml::buildAndSave(
            request.compiledModelFolder / "model.pt", request.source, request.buffers, request.quantisedProducts);
    } catch (const Platform::ml::Refused& e) {
        failure = e.what();
    } catch (const c10::Error& e) {
        failure = cannot + e.what_without_backtrace();
    } catch (const std::exception& e) {
        failure = cannot + e.what();
    }
}

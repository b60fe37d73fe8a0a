#include "Platform/ml/host/LoadedModule.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/runtime/ComputeThreads.h"
#include "Platform/ml/ModelHostStart.h"
#include "Platform/ml/ModelState.h"
#include "Platform/ml/host/ModuleLoader.h"

#include <c10/core/InferenceMode.h>
#include <torch/csrc/jit/runtime/graph_executor.h>
#include <torch/script.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

namespace Platform::ml {

namespace {

const char* const kDomain = "MLModel";
const char* const kStateMethod = "make_state";

[[noreturn]] void refuse(const std::string& message)
{
    throw PlatformError(kDomain, -1, message);
}

using TensorMap = std::map<std::string, at::Tensor>;

at::ScalarType scalarTypeOf(DataType type)
{
    switch (type) {
    case DataType::float16:
        return at::kHalf;
    case DataType::float32:
        return at::kFloat;
    case DataType::float64:
        return at::kDouble;
    case DataType::int32:
        return at::kInt;
    }
    refuse("Unknown array data type " + std::to_string(rawValue(type)));
}

// The array type an output comes back as; integers of every width become
// int32 (wider ones only when their values fit, see checkedOutput).
std::optional<DataType> arrayTypeOf(at::ScalarType type)
{
    switch (type) {
    case at::kHalf:
        return DataType::float16;
    case at::kFloat:
        return DataType::float32;
    case at::kDouble:
        return DataType::float64;
    case at::kInt:
    case at::kLong:
    case at::kShort:
    case at::kChar:
    case at::kByte:
    case at::kBool:
        return DataType::int32;
    default:
        return std::nullopt;
    }
}

std::string shapeText(at::IntArrayRef sizes)
{
    std::string text = "[";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        text += (i > 0 ? ", " : "") + std::to_string(sizes[i]);
    }
    return text + "]";
}

// The output itself, after checking that an array can hold it without
// changing its values.
const at::Tensor& checkedOutput(const std::string& name, const at::Tensor& tensor)
{
    if (!tensor.defined()) {
        refuse("The model returned no tensor for output '" + name + "'");
    }
    if (!arrayTypeOf(tensor.scalar_type())) {
        refuse("Output '" + name + "' has unsupported type " + std::string(c10::toString(tensor.scalar_type())));
    }
    if (tensor.scalar_type() == at::kLong && tensor.numel() > 0) {
        const auto [low, high] = at::aminmax(tensor);
        if (low.item<std::int64_t>() < std::numeric_limits<std::int32_t>::min()
            || high.item<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
            refuse("Output '" + name + "' holds values outside the 32-bit integer range");
        }
    }
    return tensor;
}

OutputArray outputOf(const std::string& name, DataType type, const at::Tensor& tensor)
{
    at::Tensor dense = tensor.to(scalarTypeOf(type)).contiguous();
    OutputArray output;
    output.header = ArrayHeader { name, type, dense.sizes().vec() };
    output.data = dense.data_ptr();
    output.owner = std::shared_ptr<const void>(output.data, [owner = dense](const void*) mutable { owner.reset(); });
    return output;
}

// The output to write into the program's array `backing`: of its type and
// shape, holding as many elements.
OutputArray backingOutput(const ArrayHeader& backing, const at::Tensor& output)
{
    checkedOutput(backing.name, output);
    if (output.numel() != static_cast<std::int64_t>(backing.byteCount() / elementSize(backing.type))) {
        refuse("Output backing for '" + backing.name + "' has shape " + shapeText(backing.shape)
            + " but the model's output has shape " + shapeText(output.sizes()));
    }
    return outputOf(backing.name, backing.type, output.reshape(backing.shape));
}

// Every output, each in the type an array holds it as, or as its backing.
std::vector<OutputArray> collect(const TensorMap& outputs, const std::vector<ArrayHeader>& backings)
{
    std::map<std::string, const ArrayHeader*> backingOf;
    for (const ArrayHeader& backing : backings) {
        if (outputs.count(backing.name) == 0) {
            refuse("The model has no output named '" + backing.name + "' for its output backing");
        }
        backingOf.emplace(backing.name, &backing);
    }
    std::vector<OutputArray> arrays;
    for (const auto& [name, tensor] : outputs) {
        const auto backing = backingOf.find(name);
        if (backing != backingOf.end()) {
            arrays.push_back(backingOutput(*backing->second, tensor));
        } else {
            arrays.push_back(outputOf(name, *arrayTypeOf(checkedOutput(name, tensor).scalar_type()), tensor));
        }
    }
    return arrays;
}

// Whether an input taken where it lies starts as libtorch's own tensors do,
// at an address of any element type's alignment; one at an odd offset (after
// an input of another type) is copied instead.
bool isAligned(const std::byte* at)
{
    return reinterpret_cast<std::uintptr_t>(at) % alignof(std::max_align_t) == 0;
}

// The bytes a prediction's inputs lie in, when taken in place: the reply
// writes its outputs over them, and the next request its inputs.
struct InPlaceBytes {
    const std::byte* begin = nullptr;
    const std::byte* end = nullptr;

    // `tensor`, or a copy of it when it is one of the inputs or a view of
    // one.
    at::Tensor ownCopyOf(const at::Tensor& tensor) const
    {
        if (!tensor.defined() || !tensor.has_storage()) {
            return tensor;
        }
        const auto address = reinterpret_cast<std::uintptr_t>(tensor.storage().data());
        return address >= reinterpret_cast<std::uintptr_t>(begin) && address < reinterpret_cast<std::uintptr_t>(end)
            ? tensor.clone()
            : tensor;
    }
};

// `tensor` as the program would get it back, dense and in an array's type:
// what a state keeps of a carried output in its place.
at::Tensor asHeld(const std::string& name, const at::Tensor& tensor)
{
    const DataType type = *arrayTypeOf(checkedOutput(name, tensor).scalar_type());
    return tensor.to(scalarTypeOf(type)).contiguous();
}

// The outputs `carried` names, taken out of `outputs`, by the input each
// becomes.
TensorMap takeCarried(TensorMap& outputs, const std::vector<CarriedFeature>& carried)
{
    TensorMap kept;
    for (const CarriedFeature& feature : carried) {
        const auto output = outputs.find(feature.output);
        if (output != outputs.end()) {
            kept.insert_or_assign(feature.input, asHeld(feature.output, output->second));
            outputs.erase(output);
        }
    }
    return kept;
}

// What a state holds of its carried inputs, as outputs named by input.
std::vector<OutputArray> heldArrays(const TensorMap& held)
{
    std::vector<OutputArray> arrays;
    for (const auto& [input, tensor] : held) {
        arrays.push_back(outputOf(input, *arrayTypeOf(tensor.scalar_type()), tensor));
    }
    return arrays;
}

template <typename Body> auto failingAsPredictionError(const Body& body) -> decltype(body())
{
    try {
        return body();
    } catch (const PlatformError&) {
        throw;
    } catch (const c10::Error& error) {
        refuse("Model prediction failed: " + std::string(error.what_without_backtrace()));
    } catch (const std::exception& error) {
        refuse("Model prediction failed: " + std::string(error.what()));
    }
}

} // namespace

struct LoadedModule::Impl {
    struct State {
        TensorMap entries;
        // The carried inputs it holds, by input name.
        TensorMap held;
    };

    torch::jit::Module module;
    std::mutex statesMutex;
    std::map<std::uint64_t, std::shared_ptr<State>> states;
    std::uint64_t lastState = 0;

    // Runs `method` on `arguments`: its result must be Dict[str, Tensor].
    TensorMap run(const std::string& method, std::vector<c10::IValue> arguments) const
    {
        // The executor's choice between running a graph as saved and
        // profiling it first is a setting of each thread (see ModuleLoader).
        torch::jit::setGraphExecutorOptimize(false);
        // Module is a handle; a copy shares the loaded graph and weights, and
        // keeps the method off the shared member (it is not const).
        torch::jit::Module copy = module;
        const auto function = copy.find_method(method);
        if (!function) {
            refuse("The model has no method " + method);
        }
        const c10::IValue result = (*function)(std::move(arguments));
        if (!result.isGenericDict()) {
            refuse("The model's " + method + " must return Dict[str, Tensor], not " + result.tagKind());
        }
        TensorMap outputs;
        for (const auto& entry : result.toGenericDict()) {
            if (!entry.key().isString() || !entry.value().isTensor()) {
                refuse("The model's " + method + " must return Dict[str, Tensor]");
            }
            outputs.emplace(entry.key().toStringRef(), entry.value().toTensor());
        }
        return outputs;
    }

    std::shared_ptr<State> state(std::uint64_t number)
    {
        const std::lock_guard lock(statesMutex);
        const auto found = states.find(number);
        if (found == states.end()) {
            refuse("The model state was not made by this model");
        }
        return found->second;
    }
};

LoadedModule::LoadedModule(std::unique_ptr<Impl> impl)
    : impl_(std::move(impl))
{
}

LoadedModule::~LoadedModule() = default;

std::unique_ptr<LoadedModule> LoadedModule::load(
    const std::filesystem::path& file, const std::function<void()>& confine)
{
    auto impl = std::make_unique<Impl>();
    impl->module = ModuleLoader::load(file, confine);
    return std::unique_ptr<LoadedModule>(new LoadedModule(std::move(impl)));
}

std::vector<std::string> LoadedModule::methods() const
{
    std::vector<std::string> names;
    for (const auto& method : impl_->module.get_methods()) {
        names.push_back(method.name());
    }
    return names;
}

std::vector<OutputArray> LoadedModule::predict(
    const HostRequest& request, const InputReader& readInput, std::byte* inPlace)
{
    if (request.kind == HostRequest::Kind::heldInputs) {
        return heldArrays(impl_->state(request.state)->held);
    }
    c10::Dict<std::string, at::Tensor> inputs;
    std::byte* at = inPlace;
    for (const ArrayHeader& header : request.inputs) {
        const auto options = at::TensorOptions().dtype(scalarTypeOf(header.type));
        if (inPlace != nullptr && isAligned(at)) {
            inputs.insert(header.name, at::from_blob(at, header.shape, options));
        } else {
            at::Tensor tensor = at::empty(header.shape, options);
            if (inPlace != nullptr) {
                std::memcpy(tensor.data_ptr(), at, header.byteCount());
            } else {
                readInput(tensor.data_ptr(), header.byteCount());
            }
            inputs.insert(header.name, std::move(tensor));
        }
        at += inPlace != nullptr ? header.byteCount() : 0;
    }
    const InPlaceBytes inputBytes { inPlace, at };
    std::shared_ptr<Impl::State> state;
    if (request.state != 0) {
        state = impl_->state(request.state);
        for (const auto& [name, tensor] : state->entries) {
            inputs.insert(ModelState::entryPrefix + name, tensor);
        }
        // An input the request gives itself wins over the one held.
        for (const CarriedFeature& carried : request.carried) {
            const auto held = state->held.find(carried.input);
            if (held != state->held.end() && !inputs.contains(carried.input)) {
                inputs.insert(carried.input, held->second);
            }
        }
    }
    return failingAsPredictionError([&] {
        c10::InferenceMode inferenceMode;
        // No more than the process's bound on its tasks holds teams for.
        const int most = ModelHostStart::mostPredictionThreads(ComputeThreads::count());
        const ComputeThreads::Scope threads(
            std::min(static_cast<int>(request.threads), most), static_cast<int>(request.tileThreads));
        TensorMap outputs = impl_->run(request.method, { std::move(inputs) });
        for (auto& [name, tensor] : outputs) {
            tensor = inputBytes.ownCopyOf(tensor);
        }
        TensorMap updates;
        for (auto it = outputs.begin(); state && it != outputs.end();) {
            if (it->first.rfind(ModelState::entryPrefix, 0) != 0) {
                ++it;
                continue;
            }
            const std::string name = it->first.substr(ModelState::entryPrefix.size());
            if (state->entries.count(name) == 0) {
                refuse("The model returned the state entry '" + name + "', which its state does not have");
            }
            updates.emplace(name, std::move(it->second));
            it = outputs.erase(it);
        }
        const TensorMap kept = state ? takeCarried(outputs, request.carried) : TensorMap {};
        std::vector<OutputArray> arrays = collect(outputs, request.backings);
        for (auto& [name, tensor] : updates) {
            state->entries.insert_or_assign(name, std::move(tensor));
        }
        for (const auto& [input, tensor] : kept) {
            state->held.insert_or_assign(input, tensor);
            arrays.push_back(
                OutputArray { ArrayHeader { input, *arrayTypeOf(tensor.scalar_type()), tensor.sizes().vec() }, nullptr,
                    nullptr, true });
        }
        return arrays;
    });
}

std::uint64_t LoadedModule::makeState()
{
    auto state = std::make_shared<Impl::State>();
    // Without make_state a state has no entries of its own: it holds only
    // what its predictions carry.
    failingAsPredictionError([&] {
        if (!impl_->module.find_method(kStateMethod)) {
            return;
        }
        c10::InferenceMode inferenceMode;
        // The module may hand out its own buffers; a state owns its entries,
        // so runs never share what they update in place.
        for (const auto& [name, tensor] : impl_->run(kStateMethod, {})) {
            state->entries.emplace(name, tensor.clone());
        }
    });
    const std::lock_guard lock(impl_->statesMutex);
    impl_->states.emplace(++impl_->lastState, std::move(state));
    return impl_->lastState;
}

void LoadedModule::dropState(std::uint64_t state)
{
    const std::lock_guard lock(impl_->statesMutex);
    impl_->states.erase(state);
}

} // namespace Platform::ml

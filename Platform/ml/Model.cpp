#include "Platform/ml/Model.h"

#include "Platform/PlatformError.h"
#include "Platform/ml/ModelDescriptionFile.h"
#include "Platform/ml/ModelRuntime.h"
#include "Platform/ml/ModuleLoader.h"

#include <c10/core/InferenceMode.h>
#include <torch/csrc/jit/runtime/graph_executor.h>
#include <torch/script.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace Platform::ml {

namespace {

const char* const kDomain = "MLModel";
const char* const kModuleFileName = "model.pt";
const char* const kMakeStateMethod = "make_state";

[[noreturn]] void fail(const std::string& message)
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
    fail("Unknown array data type " + std::to_string(rawValue(type)));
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

// A tensor over the array's own storage, strides included, so padded arrays
// go in and come out without a copy. The tensor does not keep the storage
// alive: it must not outlive the prediction that made it.
at::Tensor tensorOver(const std::string& name, const MultiArray& array)
{
    if (array.isNull() || (array.dataPointer() == nullptr && array.count() > 0)) {
        fail("Feature '" + name + "' has no array storage");
    }
    return at::from_blob(
        array.dataPointer(), array.shape(), array.strides(), at::TensorOptions().dtype(scalarTypeOf(array.dataType())));
}

// The bytes a tensor's elements occupy, from its first to one past its last.
struct ByteRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;

    bool overlaps(const ByteRange& other) const { return begin < other.end && other.begin < end; }
};

ByteRange bytesOf(const at::Tensor& tensor)
{
    if (tensor.numel() == 0) {
        return {};
    }
    std::int64_t span = 1;
    for (std::int64_t i = 0; i < tensor.dim(); ++i) {
        span += (tensor.size(i) - 1) * tensor.stride(i);
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(tensor.data_ptr());
    return { begin, begin + static_cast<std::uintptr_t>(span) * tensor.element_size() };
}

// The output itself, after checking that an array can hold it without
// changing its values.
const at::Tensor& checkedOutput(const std::string& name, const at::Tensor& tensor)
{
    if (!tensor.defined()) {
        fail("The model returned no tensor for output '" + name + "'");
    }
    if (!arrayTypeOf(tensor.scalar_type())) {
        fail("Output '" + name + "' has unsupported type " + std::string(c10::toString(tensor.scalar_type())));
    }
    if (tensor.scalar_type() == at::kLong && tensor.numel() > 0) {
        const auto [low, high] = at::aminmax(tensor);
        if (low.item<std::int64_t>() < std::numeric_limits<std::int32_t>::min()
            || high.item<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
            fail("Output '" + name + "' holds values outside the 32-bit integer range");
        }
    }
    return tensor;
}

// Whether an array may take over the output's storage: nothing else refers
// to it (no other handle, such as a buffer of the model, and no other tensor
// over it, such as another output or a view), it is not the caller's input
// memory, it holds exactly the output, densely, in a type an array holds as
// it is.
bool ownsItsStorage(const at::Tensor& tensor, DataType type, const std::vector<ByteRange>& inputBytes)
{
    if (scalarTypeOf(type) != tensor.scalar_type() || tensor.numel() == 0 || !tensor.is_contiguous()
        || tensor.use_count() != 1 || tensor.storage().use_count() != 1 || tensor.storage_offset() != 0
        || tensor.storage().nbytes() != tensor.nbytes()) {
        return false;
    }
    const ByteRange bytes = bytesOf(tensor);
    return std::none_of(
        inputBytes.begin(), inputBytes.end(), [&](const ByteRange& input) { return bytes.overlaps(input); });
}

// The output as a dense array: its own storage when no one else can change
// it (see above), which the array then keeps alive, else a copy. A
// key/value cache handed from step to step is then never copied on the way.
MultiArray arrayFrom(const std::string& name, const at::Tensor& tensor, const std::vector<ByteRange>& inputBytes)
{
    const DataType type = *arrayTypeOf(checkedOutput(name, tensor).scalar_type());
    if (ownsItsStorage(tensor, type, inputBytes)) {
        return MultiArray(tensor.data_ptr(), tensor.sizes().vec(), type, tensor.strides().vec(),
            [owner = tensor](void*) mutable { owner.reset(); });
    }
    MultiArray array(tensor.sizes().vec(), type);
    tensorOver(name, array).copy_(tensor);
    return array;
}

c10::Dict<std::string, at::Tensor> inputDictionary(const FeatureProvider& input, const ModelDescription& description)
{
    c10::Dict<std::string, at::Tensor> inputs;
    if (description.inputDescriptionsByName.empty()) {
        for (const auto& name : input.featureNames()) {
            if (const auto value = input.featureValue(name)) {
                inputs.insert(name, tensorOver(name, value->multiArrayValue()));
            }
        }
        return inputs;
    }
    for (const auto& [name, feature] : description.inputDescriptionsByName) {
        const auto value = input.featureValue(name);
        if (!value) {
            fail("The model's input '" + name + "' is missing");
        }
        inputs.insert(name, tensorOver(name, value->multiArrayValue()));
    }
    return inputs;
}

// One output to write into its caller-provided array.
struct BackingWrite {
    std::string name;
    MultiArray backing;
    at::Tensor destination;
    at::Tensor source;
};

BackingWrite prepareBackingWrite(const std::string& name, const MultiArray& backing, const at::Tensor& output)
{
    at::Tensor destination = tensorOver(name, backing);
    checkedOutput(name, output);
    if (destination.numel() != output.numel()) {
        fail("Output backing for '" + name + "' has shape " + backing.shapeString()
            + " but the model's output has shape " + shapeText(output.sizes()));
    }
    at::Tensor source = output.sizes() == destination.sizes() ? output : output.reshape(destination.sizes());
    return { name, backing, std::move(destination), std::move(source) };
}

// The executor's choice between running a graph as saved and profiling it
// first is a setting of each thread, and a prediction may run on any thread;
// each sets it before it runs a graph (see ModelRuntime).
void runGraphsAsSaved()
{
    torch::jit::setGraphExecutorOptimize(false);
}

class TorchModel final : public Model {
public:
    TorchModel(torch::jit::Module module, const ModelConfiguration& configuration, ModelDescription description,
        std::string method = "forward")
        : module_(std::move(module))
        , configuration_(configuration)
        , description_(std::move(description))
        , method_(std::move(method))
    {
    }

    const ModelConfiguration& configuration() const override { return configuration_; }
    const ModelDescription& modelDescription() const override { return description_; }

    std::shared_ptr<const Model> function(const std::string& name) const override
    {
        if (!module_.find_method(name)) {
            return nullptr;
        }
        return std::make_shared<TorchModel>(module_, configuration_, ModelDescription {}, name);
    }

    std::shared_ptr<FeatureProvider> prediction(
        const FeatureProvider& input, const PredictionOptions& options, const CancellationToken& token) const override
    {
        token.throwIfCancelled();
        return failingAsPredictionError([&] {
            c10::InferenceMode inferenceMode;
            const ModelRuntime::PredictionScope threads;
            c10::Dict<std::string, at::Tensor> inputs = inputDictionary(input, description_);
            const std::vector<ByteRange> featureBytes = bytesOfEach(inputs);
            const TensorMap outputs = run(std::move(inputs));
            return std::make_shared<DictionaryFeatureProvider>(collect(outputs, options.outputBackings, featureBytes));
        });
    }

    std::unique_ptr<ModelState> makeState() const override
    {
        if (!module_.find_method(kMakeStateMethod)) {
            fail("The model keeps no state: its module has no " + std::string(kMakeStateMethod) + " method");
        }
        return failingAsPredictionError([&] {
            c10::InferenceMode inferenceMode;
            const ModelRuntime::PredictionScope threads;
            TensorMap entries;
            // The module may hand out its own buffers; a state owns its
            // entries, so runs never share what they update in place.
            for (const auto& [name, tensor] : dictionaryResult(kMakeStateMethod, {})) {
                entries.emplace(name, tensor.clone());
            }
            return std::make_unique<TorchModelState>(module_._ivalue().get(), std::move(entries));
        });
    }

protected:
    std::shared_ptr<FeatureProvider> statefulPrediction(const FeatureProvider& input, ModelState& state,
        const PredictionOptions& options, const CancellationToken& token) const override
    {
        auto* torchState = dynamic_cast<TorchModelState*>(&state);
        if (torchState == nullptr || torchState->owner != module_._ivalue().get()) {
            fail("The model state was not made by this model");
        }
        token.throwIfCancelled();
        return failingAsPredictionError([&] {
            c10::InferenceMode inferenceMode;
            const ModelRuntime::PredictionScope threads;
            c10::Dict<std::string, at::Tensor> inputs = inputDictionary(input, description_);
            const std::vector<ByteRange> featureBytes = inputBytes(inputs);
            for (const auto& [name, tensor] : torchState->entries) {
                inputs.insert(ModelState::entryPrefix + name, tensor);
            }
            TensorMap outputs = run(std::move(inputs));
            TensorMap updates = takeStateEntries(outputs, *torchState, featureBytes);
            auto provider
                = std::make_shared<DictionaryFeatureProvider>(collect(outputs, options.outputBackings, featureBytes));
            for (auto& [name, tensor] : updates) {
                torchState->entries.insert_or_assign(name, std::move(tensor));
            }
            return provider;
        });
    }

private:
    struct TorchModelState final : ModelState {
        TorchModelState(const void* owner, TensorMap entries)
            : owner(owner)
            , entries(std::move(entries))
        {
        }

        // The module that made the state.
        const void* owner;
        TensorMap entries;
    };

    template <typename Body> static auto failingAsPredictionError(const Body& body) -> decltype(body())
    {
        try {
            return body();
        } catch (const PlatformError&) {
            throw;
        } catch (const c10::Error& error) {
            fail("Model prediction failed: " + std::string(error.what_without_backtrace()));
        } catch (const std::exception& error) {
            fail("Model prediction failed: " + std::string(error.what()));
        }
    }

    static std::vector<ByteRange> bytesOfEach(const c10::Dict<std::string, at::Tensor>& inputs)
    {
        std::vector<ByteRange> ranges;
        for (const auto& entry : inputs) {
            ranges.push_back(bytesOf(entry.value()));
        }
        return ranges;
    }

    static std::vector<ByteRange> inputBytes(const c10::Dict<std::string, at::Tensor>& inputs)
    {
        for (const auto& entry : inputs) {
            if (entry.key().rfind(ModelState::entryPrefix, 0) == 0) {
                fail("Feature '" + entry.key() + "' uses the name prefix of state entries");
            }
        }
        return bytesOfEach(inputs);
    }

    // Moves the state entries out of `outputs`. An entry that is a view of
    // an input feature is copied: the caller owns that storage and may reuse
    // it once the prediction returns.
    static TensorMap takeStateEntries(
        TensorMap& outputs, const TorchModelState& state, const std::vector<ByteRange>& featureBytes)
    {
        TensorMap updates;
        for (auto it = outputs.begin(); it != outputs.end();) {
            if (it->first.rfind(ModelState::entryPrefix, 0) != 0) {
                ++it;
                continue;
            }
            const std::string name = it->first.substr(ModelState::entryPrefix.size());
            if (state.entries.count(name) == 0) {
                fail("The model returned the state entry '" + name + "', which its state does not have");
            }
            at::Tensor tensor = it->second;
            const ByteRange bytes = bytesOf(tensor);
            for (const ByteRange& feature : featureBytes) {
                if (bytes.overlaps(feature)) {
                    tensor = tensor.clone();
                    break;
                }
            }
            updates.emplace(name, std::move(tensor));
            it = outputs.erase(it);
        }
        return updates;
    }

    TensorMap run(c10::Dict<std::string, at::Tensor> inputs) const
    {
        return dictionaryResult(method_, { std::move(inputs) });
    }

    TensorMap dictionaryResult(const std::string& method, std::vector<c10::IValue> arguments) const
    {
        runGraphsAsSaved();
        // Module is a handle; a copy shares the loaded graph and weights, and
        // keeps the method off the shared member (it is not const).
        torch::jit::Module module = module_;
        const c10::IValue result = module.get_method(method)(std::move(arguments));
        if (!result.isGenericDict()) {
            fail("The model's " + method + " must return Dict[str, Tensor], not " + result.tagKind());
        }
        TensorMap outputs;
        for (const auto& entry : result.toGenericDict()) {
            if (!entry.key().isString() || !entry.value().isTensor()) {
                fail("The model's " + method + " must return Dict[str, Tensor]");
            }
            outputs.emplace(entry.key().toStringRef(), entry.value().toTensor());
        }
        return outputs;
    }

    // Outputs without a backing are copied out before any backing is written:
    // a backing may be the very array an input was read from (a recurrent
    // state written back in place), and an output may still be a view of that
    // input.
    static FeatureMap collect(const TensorMap& outputs, const std::map<std::string, MultiArray>& backings,
        const std::vector<ByteRange>& inputBytes)
    {
        FeatureMap features;
        for (const auto& [name, tensor] : outputs) {
            if (backings.count(name) == 0) {
                features.emplace(name, FeatureValue::withMultiArray(arrayFrom(name, tensor, inputBytes)));
            }
        }
        for (const auto& write : backingWrites(outputs, backings)) {
            write.destination.copy_(write.source);
            features.emplace(write.name, FeatureValue::withMultiArray(write.backing));
        }
        return features;
    }

    static std::vector<BackingWrite> backingWrites(
        const TensorMap& outputs, const std::map<std::string, MultiArray>& backings)
    {
        std::vector<BackingWrite> writes;
        for (const auto& [name, backing] : backings) {
            const auto output = outputs.find(name);
            if (output == outputs.end()) {
                fail("The model has no output named '" + name + "' for its output backing");
            }
            writes.push_back(prepareBackingWrite(name, backing, output->second));
        }
        // A source that shares memory with any backing would be overwritten
        // (partly, or by another output's write) while it is being copied.
        for (auto& write : writes) {
            const ByteRange source = bytesOf(write.source);
            for (const auto& other : writes) {
                if (source.overlaps(bytesOf(other.destination))) {
                    write.source = write.source.clone();
                    break;
                }
            }
        }
        return writes;
    }

    torch::jit::Module module_;
    ModelConfiguration configuration_;
    ModelDescription description_;
    std::string method_;
};

} // namespace

std::shared_ptr<Model> Model::load(
    const std::filesystem::path& compiledModelFolder, const ModelConfiguration& configuration)
{
    ModelRuntime::ensureConfigured();
    std::error_code error;
    if (!std::filesystem::is_directory(compiledModelFolder, error)) {
        fail("Model folder not found: " + compiledModelFolder.string());
    }
    const auto file = compiledModelFolder / kModuleFileName;
    if (!std::filesystem::is_regular_file(file, error)) {
        fail("Model file not found: " + file.string());
    }
    ModelDescription description = ModelDescriptionFile::read(compiledModelFolder);
    return std::make_shared<TorchModel>(ModuleLoader::load(file), configuration, std::move(description));
}

std::shared_ptr<const Model> Model::function(const std::string&) const
{
    return nullptr;
}

std::unique_ptr<ModelState> Model::makeState() const
{
    fail("The model keeps no state");
}

std::shared_ptr<FeatureProvider> Model::statefulPrediction(
    const FeatureProvider&, ModelState&, const PredictionOptions&, const CancellationToken&) const
{
    fail("The model keeps no state");
}

ModelState::~ModelState() = default;

const ModelDescription& Model::modelDescription() const
{
    static const ModelDescription empty;
    return empty;
}

} // namespace Platform::ml

/*
 * Loads the Mimi decoder's starting state and runs one decoder step. loadMimiInitialState reads a
 * JSON manifest of tensor declarations and checks each declared shape against its byte count and
 * its file before allocating. It then adds any of the four attention offsets the manifest lacks.
 * runMimiDecoder feeds the state tensors and a latent to the model and reads one frame of samples.
 * It then writes each mapped output back under its input name, so the next call carries on from
 * this one.
 */
#include "Murmuro/pockettts/PackedFloats.h"
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsPrediction.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/json/Json.h"

#include <limits>

namespace Murmuro {

namespace {

using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// One manifest entry as parsed: its declared dimensions and the byte count its file must hold.
struct MimiTensorDeclaration {
    MultiArray::Shape shape;
    std::int64_t bytes = 0;
};

// Only JSON integers count. An unsigned value above the int64 maximum, such as 2^63, gives none,
// as do floats, strings and other types.
std::optional<std::int64_t> manifestInteger(const Platform::json::Json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
            ? std::optional<std::int64_t>(static_cast<std::int64_t>(number))
            : std::nullopt;
    }
    return value.is_number_integer() ? std::optional<std::int64_t>(value.get<std::int64_t>()) : std::nullopt;
}

// None for an entry that is not {"shape": [integers], "bytes": integer}.
std::optional<MimiTensorDeclaration> mimiTensorDeclaration(const Platform::json::Json& entry)
{
    if (!entry.is_object()) {
        return std::nullopt;
    }
    // An entry without an array "shape" or without "bytes" gives none, and the loader then skips
    // it rather than failing.
    const auto shape = entry.find("shape");
    const auto bytes = entry.find("bytes");
    if (shape == entry.end() || !shape->is_array() || bytes == entry.end()) {
        return std::nullopt;
    }
    MimiTensorDeclaration declaration;
    const auto byteCount = manifestInteger(*bytes);
    if (!byteCount) {
        return std::nullopt;
    }
    declaration.bytes = *byteCount;
    // A single non-integer dimension rejects the whole entry.
    for (const auto& dimension : *shape) {
        const auto size = manifestInteger(dimension);
        if (!size) {
            return std::nullopt;
        }
        declaration.shape.push_back(*size);
    }
    return declaration;
}

// The element count of a shape without negative dimensions; none when it,
// or its byte count, does not fit.
std::optional<std::int64_t> mimiElementCount(const MultiArray::Shape& shape)
{
    // Starting at 1 gives an empty shape a count of one value.
    std::int64_t count = 1;
    for (const std::int64_t dimension : shape) {
        // The builtin stores the product and reports whether it overflowed, so a huge shape gives
        // none instead of wrapping.
        if (__builtin_mul_overflow(count, dimension, &count)) {
            return std::nullopt;
        }
    }
    std::int64_t bytes = 0;
    // The count times four must also fit, because the byte count of the float32 values is compared
    // later. For example, [2, 512] gives 1,024 values and 4,096 bytes.
    return __builtin_mul_overflow(count, std::int64_t { 4 }, &bytes) ? std::nullopt : std::optional(count);
}

std::string shapeText(const MultiArray::Shape& shape)
{
    std::string text = "[";
    for (std::size_t index = 0; index < shape.size(); ++index) {
        text += (index == 0 ? "" : ", ") + std::to_string(shape[index]);
    }
    return text + "]";
}

// A tensor the manifest declares without data is made zero-filled; a real
// decoder state tensor is far smaller than this, and a damaged manifest must
// not ask for gigabytes.
constexpr std::int64_t largestUnreadMimiTensorValues = std::int64_t { 1 } << 24;

// Every size is checked before the tensor's storage is allocated: the
// manifest's shape and byte count against each other and against the file.
MultiArray mimiInitialTensor(
    const std::filesystem::path& stateFolder, const std::string& name, const MimiTensorDeclaration& declaration)
{
    const bool hasNegativeDimension
        = std::any_of(declaration.shape.begin(), declaration.shape.end(), [](std::int64_t size) { return size < 0; });
    // A negative dimension gives a count of 0, which skips the overflow check and leads into the
    // no-data branch.
    const auto count = hasNegativeDimension ? std::optional<std::int64_t>(0) : mimiElementCount(declaration.shape);
    if (!count) {
        throw PocketTTSError::processingFailed("Mimi initial state " + name + " has a shape too large to hold");
    }
    // With no byte count or no elements, no file is read and the tensor is only allocated.
    if (declaration.bytes < 1 || *count == 0) {
        // The cap is 2^24 = 16,777,216 values, which is 64 MiB of float32.
        if (*count > largestUnreadMimiTensorValues) {
            throw PocketTTSError::processingFailed("Mimi initial state " + name + " declares the shape "
                + shapeText(declaration.shape) + " without data, larger than any decoder state");
        }
        // A negative dimension fails here, with the platform's error.
        return MultiArray(declaration.shape, Platform::ml::DataType::float32);
    }
    // The name becomes a file name: it must not lead out of the folder.
    if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        throw PocketTTSError::processingFailed("Invalid Mimi initial state name: " + name);
    }
    // The tensor's data lives at <stateFolder>/<name>.bin.
    const std::filesystem::path file = stateFolder / (name + ".bin");
    // std::filesystem::file_size throws when the file is missing or unreadable, and that error
    // passes through.
    const std::uintmax_t size = std::filesystem::file_size(file);
    // The file must hold exactly the declared bytes, and those bytes over four must equal the
    // element count. For example, [1, 512, 8] is 4,096 values and needs 16,384 bytes.
    if (size != static_cast<std::uintmax_t>(declaration.bytes) || declaration.bytes / 4 != *count) {
        throw PocketTTSError::processingFailed("Mimi initial state " + name + ".bin holds " + std::to_string(size)
            + " bytes; the manifest declares " + std::to_string(declaration.bytes) + " bytes for the shape "
            + shapeText(declaration.shape));
    }
    // The length is checked again after reading, because the file may differ from the size checked
    // above.
    const std::string bytes = Platform::readWholeFile(file);
    if (bytes.size() != size) {
        throw PocketTTSError::processingFailed("Mimi initial state " + name + ".bin changed while it was read");
    }
    MultiArray tensor(declaration.shape, Platform::ml::DataType::float32);
    PackedFloats::read(bytes, std::span(static_cast<float*>(tensor.dataPointer()), static_cast<std::size_t>(*count)));
    return tensor;
}

} // namespace

// Each pair names a decoder state input and the output that carries its next value. Some outputs
// keep the input's own name.
const std::array<std::pair<std::string, std::string>, 26> PocketTtsSynthesizer::mimiStateMapping { {
    { "upsample_partial", "var_82" },
    { "attn0_cache", "var_262" },
    { "attn0_offset", "var_840" },
    { "attn0_end_offset", "new_end_offset_1" },
    { "attn1_cache", "var_479" },
    { "attn1_offset", "var_843" },
    { "attn1_end_offset", "new_end_offset" },
    { "conv0_prev", "var_607" },
    { "conv0_first", "conv0_first" },
    { "convtr0_partial", "var_634" },
    { "res0_conv0_prev", "var_660" },
    { "res0_conv0_first", "res0_conv0_first" },
    { "res0_conv1_prev", "res0_conv1_prev" },
    { "res0_conv1_first", "res0_conv1_first" },
    { "convtr1_partial", "var_700" },
    { "res1_conv0_prev", "var_726" },
    { "res1_conv0_first", "res1_conv0_first" },
    { "res1_conv1_prev", "res1_conv1_prev" },
    { "res1_conv1_first", "res1_conv1_first" },
    { "convtr2_partial", "var_766" },
    { "res2_conv0_prev", "var_792" },
    { "res2_conv0_first", "res2_conv0_first" },
    { "res2_conv1_prev", "res2_conv1_prev" },
    { "res2_conv1_first", "res2_conv1_first" },
    { "conv_final_prev", "var_824" },
    { "conv_final_first", "conv_final_first" },
} };

PocketTtsSynthesizer::MimiState PocketTtsSynthesizer::loadMimiInitialState(
    const std::filesystem::path& repositoryFolder)
{
    const std::filesystem::path folder = repositoryFolder / "constants_bin";
    const Platform::json::Json manifest = Platform::json::parse(Platform::readWholeFile(folder / "manifest.json"));
    // find is called only on an object. For anything else the end iterator stands in, and the
    // check below rejects it.
    const auto entries = manifest.is_object() ? manifest.find("mimi_init_state") : manifest.end();
    if (!manifest.is_object() || entries == manifest.end() || !entries->is_object()) {
        throw PocketTTSError::processingFailed("Failed to parse mimi_init_state from manifest.json");
    }
    MimiState state;
    // Entries that are not well-formed declarations are skipped, while a declared tensor that
    // fails its checks throws.
    for (const auto& [name, entry] : entries->items()) {
        if (const auto declaration = mimiTensorDeclaration(entry)) {
            state.tensors.insert_or_assign(
                name, FeatureValue::withMultiArray(mimiInitialTensor(folder / "mimi_init_state", name, *declaration)));
        }
    }
    // The four attention offsets are always present afterwards: any the manifest lacks becomes a
    // zero-filled [1] float32 tensor.
    for (const char* offset : { "attn0_offset", "attn0_end_offset", "attn1_offset", "attn1_end_offset" }) {
        if (!state.tensors.contains(offset)) {
            state.tensors.insert_or_assign(
                offset, FeatureValue::withMultiArray(MultiArray({ 1 }, Platform::ml::DataType::float32)));
        }
    }
    return state;
}

std::vector<float> PocketTtsSynthesizer::runMimiDecoder(const std::vector<float>& latent, MimiState& state,
    const Model& model, const Platform::CancellationToken& cancellation)
{
    const std::int64_t width = PocketTtsConstants::latentDim;
    // The decoder reads a [1, latentDim] latent, so a shorter vector is rejected before any
    // prediction runs.
    if (latent.size() < static_cast<std::size_t>(width)) {
        throw PocketTTSError::processingFailed(
            "Latent holds " + std::to_string(latent.size()) + " values, expected at least " + std::to_string(width));
    }
    // Handles only: the state tensors go in as they are.
    Platform::ml::FeatureMap inputs = state.tensors;
    // Only the input map gains the latent; the stored state does not.
    inputs.insert_or_assign("latent", PocketTtsPrediction::floatFeature({ 1, width }, latent));
    const auto outputs = PocketTtsPrediction::run(model, std::move(inputs), cancellation);
    // The audio output has this fixed graph-node name.
    const auto audio = PocketTtsPrediction::output(*outputs, "var_821");
    if (!audio) {
        throw PocketTTSError::processingFailed("Missing Mimi audio output");
    }
    // Exactly samplesPerFrame values (1,920) are read. An output with fewer throws before the
    // state is touched, so a failed frame leaves the state as it was.
    std::vector<float> samples
        = readFloatArray(audio->multiArrayValue(), PocketTtsConstants::samplesPerFrame, "var_821");
    // State tensors are replaced one by one in mapping order. If an output is missing partway, the
    // ones before it are already replaced.
    for (const auto& [stateName, outputName] : mimiStateMapping) {
        const auto value = PocketTtsPrediction::output(*outputs, outputName);
        if (!value) {
            throw PocketTTSError::processingFailed(
                "Missing Mimi state output: " + outputName + " (for " + stateName + ")");
        }
        // The output handle becomes the next input as the model returned it.
        state.tensors.insert_or_assign(stateName, *value);
    }
    return samples;
}

} // namespace Murmuro

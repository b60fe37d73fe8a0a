#include "Platform/ml/host/MappedModuleTensors.h"

#include "Platform/ml/host/TensorExtent.h"

#include <ATen/ATen.h>
#include <ATen/core/ivalue.h>

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

namespace Platform::ml {

namespace {

// A value the walk has reached: by which part of which value (an index into
// the walk's values; the first has no parent). Its name is built from these
// only when it is reported: names grow with the depth, so building each
// one would cost the square of the nesting.
struct Reached {
    c10::IValue value;
    std::size_t parent = 0;
    std::size_t part = 0;
};

std::span<const std::int64_t> elementsOf(c10::IntArrayRef values)
{
    return { values.data(), values.size() };
}

bool quantisedPerChannel(const at::Tensor& tensor)
{
    return tensor.is_quantized()
        && (tensor.qscheme() == at::kPerChannelAffine || tensor.qscheme() == at::kPerChannelAffineFloatQParams);
}

// Its scales and zero points are tensors of their own, one value for each
// index of its axis.
bool channelsMatch(const at::Tensor& tensor)
{
    const std::int64_t axis = tensor.q_per_channel_axis();
    if (axis < 0 || axis >= tensor.dim()) {
        return false;
    }
    const std::int64_t channels = tensor.size(axis);
    for (const at::Tensor& parameters : { tensor.q_per_channel_scales(), tensor.q_per_channel_zero_points() }) {
        if (parameters.dim() != 1 || parameters.size(0) != channels) {
            return false;
        }
    }
    return true;
}

// Sparse and other layouts keep indices that nothing checks against their
// sizes; a model's weights are dense.
bool withinItsBytes(const at::Tensor& tensor)
{
    if (!tensor.defined()) {
        return true;
    }
    if (tensor.layout() != at::kStrided || !tensor.has_storage()) {
        return false;
    }
    const auto extent = TensorExtent::inBytes(
        elementsOf(tensor.sizes()), elementsOf(tensor.strides()), tensor.storage_offset(), tensor.element_size());
    return extent && *extent <= tensor.storage().nbytes() && (!quantisedPerChannel(tensor) || channelsMatch(tensor));
}

// What the value holds, to be looked at in turn: a dictionary's entries
// as key and value, an object's attributes by slot.
std::vector<c10::IValue> partsOfValue(const c10::IValue& value)
{
    std::vector<c10::IValue> parts;
    if (value.isTensor()) {
        const at::Tensor& tensor = value.toTensor();
        if (quantisedPerChannel(tensor)) {
            parts = { tensor.q_per_channel_scales(), tensor.q_per_channel_zero_points() };
        }
    } else if (value.isList()) {
        const auto list = value.toListRef();
        parts.assign(list.begin(), list.end());
    } else if (value.isTuple()) {
        const auto& elements = value.toTupleRef().elements();
        parts.assign(elements.begin(), elements.end());
    } else if (value.isGenericDict()) {
        for (const auto& entry : value.toGenericDict()) {
            parts.push_back(entry.key());
            parts.push_back(entry.value());
        }
    } else if (value.isObject()) {
        parts = value.toObject()->slots();
    }
    return parts;
}

std::string nameOfKey(const c10::IValue& key)
{
    if (key.isString()) {
        return "\"" + key.toStringRef() + "\"";
    }
    return key.isInt() ? std::to_string(key.toInt()) : "key";
}

// How TorchScript code reaches part `part` (as partsOfValue counts) of `value`.
std::string nameOfPart(const c10::IValue& value, std::size_t part)
{
    if (value.isTensor()) {
        return part == 0 ? ".q_per_channel_scales()" : ".q_per_channel_zero_points()";
    }
    if (value.isGenericDict()) {
        if (part % 2 == 0) {
            return " key";
        }
        const auto dictionary = value.toGenericDict();
        auto entry = dictionary.begin();
        std::advance(entry, static_cast<std::ptrdiff_t>(part / 2));
        return "[" + nameOfKey(entry->key()) + "]";
    }
    if (value.isObject()) {
        const auto type = value.toObject()->type();
        return "." + (part < type->numAttributes() ? type->getAttributeName(part) : std::to_string(part));
    }
    return "[" + std::to_string(part) + "]";
}

std::string nameOfReached(const std::vector<Reached>& reached, std::size_t index, const std::string& rootName)
{
    std::vector<std::string> parts;
    for (; index != 0; index = reached[index].parent) {
        parts.push_back(nameOfPart(reached[reached[index].parent].value, reached[index].part));
    }
    std::string name = rootName;
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        name += *part;
    }
    return name;
}

} // namespace

std::optional<std::string> MappedModuleTensors::firstOutsideItsBytes(const c10::IValue& value, const std::string& name)
{
    // A walk of its own, as a pickle can nest values deeply or make a list
    // hold itself; what is reached twice is looked at once.
    std::vector<Reached> reached { { value, 0, 0 } };
    std::vector<std::size_t> pending { 0 };
    std::unordered_set<const void*> seen;
    while (!pending.empty()) {
        const std::size_t index = pending.back();
        pending.pop_back();
        const c10::IValue item = reached[index].value;
        if (item.isPtrType() && !seen.insert(item.internalToPointer()).second) {
            continue;
        }
        if (item.isTensor() && !withinItsBytes(item.toTensor())) {
            return nameOfReached(reached, index, name);
        }
        const std::vector<c10::IValue> parts = partsOfValue(item);
        for (std::size_t part = 0; part < parts.size(); ++part) {
            pending.push_back(reached.size());
            reached.push_back({ parts[part], index, part });
        }
    }
    return std::nullopt;
}

} // namespace Platform::ml

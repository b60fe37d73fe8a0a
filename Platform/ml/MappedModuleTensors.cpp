#include "Platform/ml/MappedModuleTensors.h"

#include <ATen/ATen.h>
#include <ATen/core/ivalue.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace Platform::ml {

namespace {

struct Reachable {
    c10::IValue value;
    std::string name;
};

// The bytes from the start of the storage to the end of the tensor's last
// element; nullopt when a step overflows, or for a negative size, stride or
// offset (libtorch makes none).
std::optional<std::uint64_t> extentInBytes(const at::Tensor& tensor)
{
    const auto sizes = tensor.sizes();
    const auto strides = tensor.strides();
    if (tensor.storage_offset() < 0 || std::any_of(sizes.begin(), sizes.end(), [](auto size) { return size < 0; })) {
        return std::nullopt;
    }
    if (std::find(sizes.begin(), sizes.end(), 0) != sizes.end()) {
        return 0;
    }
    std::int64_t last = tensor.storage_offset();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::int64_t reach = 0;
        if (strides[i] < 0 || __builtin_mul_overflow(sizes[i] - 1, strides[i], &reach)
            || __builtin_add_overflow(last, reach, &last)) {
            return std::nullopt;
        }
    }
    std::uint64_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(last) + 1, tensor.element_size(), &bytes)) {
        return std::nullopt;
    }
    return bytes;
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
    const auto extent = extentInBytes(tensor);
    return extent && *extent <= tensor.storage().nbytes() && (!quantisedPerChannel(tensor) || channelsMatch(tensor));
}

std::string keyName(const c10::IValue& key)
{
    if (key.isString()) {
        return "\"" + key.toStringRef() + "\"";
    }
    return key.isInt() ? std::to_string(key.toInt()) : "key";
}

// What the value holds, to be looked at in turn.
void addParts(const Reachable& item, std::vector<Reachable>& pending)
{
    const c10::IValue& value = item.value;
    if (value.isTensor()) {
        const at::Tensor& tensor = value.toTensor();
        if (quantisedPerChannel(tensor)) {
            pending.push_back({ tensor.q_per_channel_scales(), item.name + ".q_per_channel_scales()" });
            pending.push_back({ tensor.q_per_channel_zero_points(), item.name + ".q_per_channel_zero_points()" });
        }
    } else if (value.isList()) {
        const auto list = value.toListRef();
        for (std::size_t i = 0; i < list.size(); ++i) {
            pending.push_back({ list[i], item.name + "[" + std::to_string(i) + "]" });
        }
    } else if (value.isTuple()) {
        const auto& elements = value.toTupleRef().elements();
        for (std::size_t i = 0; i < elements.size(); ++i) {
            pending.push_back({ elements[i], item.name + "[" + std::to_string(i) + "]" });
        }
    } else if (value.isGenericDict()) {
        for (const auto& entry : value.toGenericDict()) {
            pending.push_back({ entry.key(), item.name + " key" });
            pending.push_back({ entry.value(), item.name + "[" + keyName(entry.key()) + "]" });
        }
    } else if (value.isObject()) {
        const auto object = value.toObject();
        const auto type = object->type();
        for (std::size_t i = 0; i < object->slots().size(); ++i) {
            const std::string attribute = i < type->numAttributes() ? type->getAttributeName(i) : std::to_string(i);
            pending.push_back({ object->getSlot(i), item.name + "." + attribute });
        }
    }
}

} // namespace

std::optional<std::string> MappedModuleTensors::firstOutsideItsBytes(const c10::IValue& value, const std::string& name)
{
    // A walk of its own, as a pickle can nest values deeply or make a list
    // hold itself; what is reached twice is looked at once.
    std::vector<Reachable> pending { { value, name } };
    std::unordered_set<const void*> seen;
    while (!pending.empty()) {
        const Reachable item = std::move(pending.back());
        pending.pop_back();
        if (item.value.isPtrType() && !seen.insert(item.value.internalToPointer()).second) {
            continue;
        }
        if (item.value.isTensor() && !withinItsBytes(item.value.toTensor())) {
            return item.name;
        }
        addParts(item, pending);
    }
    return std::nullopt;
}

} // namespace Platform::ml

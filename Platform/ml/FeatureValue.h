#pragma once

#include "Platform/ml/MultiArray.h"

#include <memory>

namespace Platform::ml {

// One named input or output of a model. A FeatureValue is a shared, immutable
// handle: copies refer to the same value object, so "the identical value" can
// be checked with isSameObject. The array inside is itself a handle whose
// storage is shared, never copied.
class FeatureValue {
public:
    static FeatureValue withMultiArray(MultiArray array);

    const MultiArray& multiArrayValue() const { return data_->array; }

    bool isSameObject(const FeatureValue& other) const noexcept { return data_ == other.data_; }

private:
    struct Data {
        MultiArray array;
    };
    explicit FeatureValue(std::shared_ptr<const Data> data)
        : data_(std::move(data))
    {
    }

    std::shared_ptr<const Data> data_;
};

inline FeatureValue FeatureValue::withMultiArray(MultiArray array)
{
    return FeatureValue(std::make_shared<const Data>(Data { std::move(array) }));
}

} // namespace Platform::ml

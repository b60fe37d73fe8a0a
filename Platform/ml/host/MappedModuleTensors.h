#pragma once

#include <optional>
#include <string>

namespace c10 {
struct IValue;
}

namespace Platform::ml {

// Finds the tensors of a read archive that reach outside the bytes stored for
// them. A pickle gives each tensor's sizes, strides and offset apart from its
// storage, and neither libtorch's reader nor its operators compare the two: a
// tensor that reaches past its storage reads, or writes, whatever memory lies
// there, as the archive is read (a __setstate__) or at a prediction.
class MappedModuleTensors {
public:
    // The first tensor reachable from `value` (itself, or through lists,
    // tuples, dictionaries and objects' attributes) that is not a dense
    // tensor lying within its storage, named from `name` as TorchScript code
    // would reach it (`name.layer.w[0]`); nullopt when there is none.
    static std::optional<std::string> firstOutsideItsBytes(const c10::IValue& value, const std::string& name);
};

} // namespace Platform::ml

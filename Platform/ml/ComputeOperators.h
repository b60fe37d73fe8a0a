#pragma once

#include <string_view>

namespace Platform::ml {

// What a model's code may run: operators that compute on the values they are
// given and nothing else. A model file is code as much as data, and
// TorchScript has operators that save and map files ("aten::save",
// "aten::from_file"), print ("prim::Print"), warn, set the process's state
// (seeds, gradient mode), fork work, call other processes (RPC) or read what
// differs from one process to the next (an object's address, memory never
// written). None of those is here, and neither is an operator this list
// does not name: one a later libtorch adds is refused until it is added
// here. The list is libtorch 1.13's operators that compute, read as such one
// by one: the language's own (control flow, containers, attributes, calls,
// raising an error), tensor and number operators of "aten", and the
// quantised kernels int8 models run ("quantized", "_quantized"). Left out as
// well: gradients and backward passes, other devices' kernels, operators
// that build a tensor over memory its bytes are not checked against
// ("_reshape_alias", the unchecked sparse constructors), and the internals of
// profilers, fusers and batching.
class ComputeOperators {
public:
    // Whether a graph node of kind `name` ("aten::add", "prim::If") may run.
    static bool allows(std::string_view name);

    // Whether objects of the built-in class `name` (a libtorch class such as
    // "__torch__.torch.classes.quantized.LinearPackedParamsBase", which
    // quantised weights are packed into) may be made and called; the classes
    // an archive defines itself are checked by their code.
    static bool allowsBuiltInClass(std::string_view name);

    // The prefix of the built-in classes' names.
    static constexpr std::string_view builtInClassPrefix = "__torch__.torch.classes.";
};

} // namespace Platform::ml

#pragma once

#include <string_view>

namespace Platform::ml {

// What a model's code may run: operators that compute on the values they are
// given and nothing else. A model file is code as much as data, and
// TorchScript has operators that save and map files ("aten::save",
// "aten::from_file"), print ("prim::Print"), warn, set the process's state
// (seeds, gradient mode), fork work, call other processes (RPC) or read what
// differs from one process to the next (an object's address, memory never
// written), and kernels that trust their arguments' indices and sizes. The
// list is what the code of the project's own models uses (see
// ComputeOperators.cpp): the language's own node kinds, the tensor and number
// operators of "aten" those models run, and the dynamically quantised linear
// layers of the int8 models. Any other operator is refused, one a later
// libtorch adds among them, until a model of the project needs it and it has
// been read as one that only computes.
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

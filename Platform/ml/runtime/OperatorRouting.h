#pragma once

#include <functional>
#include <string>

namespace at {
class Tensor;
}

namespace torch::jit {
struct Module;
struct Node;
} // namespace torch::jit

namespace Platform::ml {

// Puts operators of the runtime's own in place of a loaded module's, node by
// node, before its first call (graphs are fixed once they have run).
class OperatorRouting {
public:
    // For every node of every function of the module's code, branches and
    // loops included, `routeOf` names the operator ("corvale::linear") that
    // takes the node's inputs in its place, or gives "" to keep the node.
    static void replaceNodes(
        torch::jit::Module& module, const std::function<std::string(const torch::jit::Node&)>& routeOf);

    // Whether a routed kernel takes `tensor` as it is: float32 on the CPU,
    // strided, not empty, and no gradient to record.
    static bool isPlainFloat(const at::Tensor& tensor);
};

} // namespace Platform::ml

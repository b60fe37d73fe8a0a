/*
 * Rewrites a loaded module's TorchScript graphs in place. replaceNodes walks the top block of each
 * graph function in the module's compilation unit, replaceInBlock descends into nested blocks
 * before it asks routeOf about each node, and replaceNode swaps a node for one of the named
 * operator.
 */
#include "Platform/ml/runtime/OperatorRouting.h"

#include <torch/csrc/jit/api/function_impl.h>
#include <torch/csrc/jit/api/module.h>
#include <torch/csrc/jit/ir/ir.h>
#include <ATen/core/grad_mode.h>

namespace Platform::ml {

namespace {

using RouteOf = std::function<std::string(const torch::jit::Node&)>;

// The new node takes the old one's inputs and gets a single output, since node->output() needs the
// old node to have exactly one. Uses move to the new output before the old node is destroyed.
void replaceNode(torch::jit::Node* node, const std::string& route)
{
    torch::jit::Node* routed = node->owningGraph()->create(c10::Symbol::fromQualString(route), node->inputs(), 1);
    routed->insertBefore(node);
    routed->output()->copyMetadata(node->output());
    routed->copyMetadata(node);
    node->output()->replaceAllUsesWith(routed->output());
    node->destroy();
}

void replaceInBlock(torch::jit::Block* block, const RouteOf& routeOf)
{
    for (auto it = block->nodes().begin(); it != block->nodes().end();) {
        torch::jit::Node* node = *it;
        // The iterator moves on before the node can be destroyed, so the loop goes on with the
        // next node.
        ++it;
        for (torch::jit::Block* inner : node->blocks()) {
            replaceInBlock(inner, routeOf);
        }
        if (const std::string route = routeOf(*node); !route.empty()) {
            replaceNode(node, route);
        }
    }
}

} // namespace

bool OperatorRouting::isPlainFloat(const at::Tensor& tensor)
{
    // requires_grad only counts while grad mode is on, so tensors inside a no-grad prediction
    // still qualify.
    return tensor.scalar_type() == at::kFloat && tensor.device().is_cpu() && tensor.layout() == at::kStrided
        && tensor.numel() > 0 && !(at::GradMode::is_enabled() && tensor.requires_grad());
}

void OperatorRouting::replaceNodes(torch::jit::Module& module, const RouteOf& routeOf)
{
    for (torch::jit::Function* function : module._ivalue()->compilation_unit()->get_functions()) {
        // Functions without a graph have no nodes to route and are skipped.
        if (function->isGraphFunction()) {
            replaceInBlock(torch::jit::toGraphFunction(*function).graph()->block(), routeOf);
        }
    }
}

} // namespace Platform::ml

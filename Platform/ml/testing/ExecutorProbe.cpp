/*
 * Builds an operator count from the optimised graph the runtime recorded as last executed on this
 * thread. It walks the graph's nodes in order and recurses into each node's nested blocks, so
 * operators inside branches and loops are tallied in the same map.
 */
#include "Platform/ml/testing/ExecutorProbe.h"

#include <torch/csrc/jit/runtime/graph_executor.h>

namespace Platform::ml {

namespace {

void countOperators(torch::jit::Block* block, std::map<std::string, int>& counts)
{
    for (torch::jit::Node* node : block->nodes()) {
        ++counts[node->kind().toQualString()];
        for (torch::jit::Block* inner : node->blocks()) {
            countOperators(inner, counts);
        }
    }
}

} // namespace

std::map<std::string, int> ExecutorProbe::lastRunOperators()
{
    std::map<std::string, int> counts;
    if (const auto graph = torch::jit::lastExecutedOptimizedGraph()) {
        countOperators(graph->block(), counts);
    }
    return counts;
}

} // namespace Platform::ml

#include "Platform/ml/host/ModuleLoader.h"

#include "Platform/CallWithStack.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/runtime/ComputeThreads.h"
#include "Platform/ml/runtime/Convolutions.h"
#include "Platform/ml/runtime/Elementwise.h"
#include "Platform/ml/host/MappedModule.h"
#include "Platform/ml/ModelLoadFailure.h"
#include "Platform/ml/runtime/TiledProducts.h"

#include <torch/csrc/jit/api/function_impl.h>
#include <torch/csrc/jit/runtime/graph_executor.h>
#include <torch/script.h>

#include <future>
#include <optional>

namespace Platform::ml {

namespace {

constexpr std::uint64_t kWeightsWorthAThread = std::uint64_t { 64 } << 20;

// What a function's first call would otherwise do before it computes
// anything: copy its graph, lower it and compile it for the interpreter. Done
// for every function of the module (methods of submodules too), so the first
// prediction costs what later ones do.
void prepareExecutionPlans(const torch::jit::Module& module)
{
    // Graphs run as saved (see ModelRuntime); the setting is the thread's.
    torch::jit::setGraphExecutorOptimize(false);
    // The legacy executor's plans depend on the inputs' shapes; it makes
    // them at the call.
    if (!torch::jit::getExecutorMode() || !torch::jit::getProfilingMode()) {
        return;
    }
    for (torch::jit::Function* function : module._ivalue()->compilation_unit()->get_functions()) {
        if (auto* graphFunction = dynamic_cast<torch::jit::GraphFunction*>(function)) {
            torch::jit::Stack noInputs;
            graphFunction->get_executor().getPlanFor(noInputs);
        }
    }
}

torch::jit::Module readyModule(const MappedModule& mapped, const std::filesystem::path& file)
{
    torch::jit::Module module = mapped.import();
    try {
        module.eval();
        TiledProducts::routeProducts(module);
        Convolutions::routeConvolutions(module);
        Elementwise::routeElementwise(module);
        if (!module.find_method("forward")) {
            throw PlatformError("MLModel", -1, "Model " + file.string() + " has no forward method");
        }
        prepareExecutionPlans(module);
        return module;
    } catch (const PlatformError&) {
        throw;
    } catch (const c10::Error& error) {
        ModelLoadFailure::raise(file, error.what_without_backtrace());
    } catch (const std::exception& error) {
        ModelLoadFailure::raise(file, error.what());
    }
}

} // namespace

torch::jit::Module ModuleLoader::load(const std::filesystem::path& file, const std::function<void()>& confine)
{
    const MappedModule mapped(file);
    confine();
    // Mapping the weights' pages (a second for the fp32 encoder's 2.3 GB
    // where a page is mapped at a time) goes on while the module is read;
    // small ones are not worth a thread.
    auto mapping = std::async(mapped.tensorBytes() > kWeightsWorthAThread ? std::launch::async : std::launch::deferred,
        [&] { mapped.mapWeightPages(); });
    std::optional<torch::jit::Module> module;
    try {
        CallWithStack::runWithAtLeast(stackBytes, [&] {
            // Repacking int8 weights computes on the process's threads.
            const ComputeThreads::Scope threads(ComputeThreads::count(), ComputeThreads::count());
            module = readyModule(mapped, file);
        });
    } catch (...) {
        mapping.wait();
        throw;
    }
    mapping.get();
    return std::move(*module);
}

} // namespace Platform::ml

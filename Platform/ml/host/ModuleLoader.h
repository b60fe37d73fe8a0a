#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace torch::jit {
struct Module;
}

namespace Platform::ml {

// Reads a model's module from its "model.pt" (see MappedModule) and makes it
// ready to run: eval mode, the runtime's routed operators, every function's
// execution plan. Only a model's own process (see ModelHost) reads one:
// libtorch's importer is a compiler, and how deep it recurses, how much
// memory it takes and how long it runs are the archive's to decide.
class ModuleLoader {
public:
    // The stack the import runs on at least, whichever thread asks: a
    // thread of its own of 7 MiB where the calling thread has less.
    // Predictions run on stacks of as much (see ModelHost).
    static constexpr std::size_t stackBytes = std::size_t { 7 } << 20;

    // The module. Runs `confine` once the archive is open and mapped, before
    // any of it is parsed: what follows opens no file. Throws PlatformError
    // (domain "MLModel") naming the file when it cannot be read, is refused,
    // or has no forward method.
    static torch::jit::Module load(
        const std::filesystem::path& file, const std::function<void()>& confine = [] {});
};

} // namespace Platform::ml

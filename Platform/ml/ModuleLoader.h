#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace torch::jit {
struct Module;
}

namespace Platform::ml {

// Reads a model's module from its "model.pt" (see MappedModule) and makes it
// ready to run: eval mode, the runtime's routed operators, every function's
// execution plan.
//
// libtorch's importer is a compiler: how deep it recurses, how much memory it
// takes and how long it runs are the archive's to decide, and no check read
// in front of it can foresee all of it. So an archive this process has not
// seen before is first loaded by a trial in a process of its own, under
// limits (see ModelAdmission), and only one that loads there is read here,
// on a thread whose stack is larger than the trial's, whichever thread asks.
class ModuleLoader {
public:
    // The stack of the trial's import: a thread of its own, of 7 MiB.
    static constexpr std::size_t trialStackBytes = std::size_t { 7 } << 20;
    // The stack this process's import has at least: the trial's, which also
    // held the trial thread's own thread-local storage, and room for the few
    // calls between. A thread of the usual 8 MB (a thread pool's worker, the
    // main thread) has that and reads on its own; one of less starts one.
    static constexpr std::size_t loadStackBytes = trialStackBytes + (std::size_t { 256 } << 10);
    static_assert(loadStackBytes > trialStackBytes, "what the trial loaded may overflow this process's stack");

    // The module of an admitted archive. Throws PlatformError (domain
    // "MLModel") naming the file when it cannot be read, is refused, or has
    // no forward method.
    static torch::jit::Module load(const std::filesystem::path& file);

    // The trial itself: loads the module as load() does, without asking for
    // admission, on a stack of trialStackBytes, and returns the digest of what
    // it parsed (MappedModule::digest). Runs `confine` once the archive is
    // open and mapped, before any of it is parsed: what follows opens no
    // file. Throws as load() does.
    static std::string loadOnTrial(const std::filesystem::path& file, const std::function<void()>& confine);
};

} // namespace Platform::ml

#pragma once

#include "Platform/ml/ModelHostMessages.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform::ml {

// One output of a prediction as it goes to the program: its header and its
// dense bytes, which `owner` keeps alive. One its state kept instead (see
// ModelState::carry) is only described, by the input it becomes, and does not
// cross.
struct OutputArray {
    ArrayHeader header;
    std::shared_ptr<const void> owner;
    const void* data = nullptr;
    bool kept = false;
};

// A model's module as its own process holds it (see ModelHost), answering
// the program's requests: predictions of any of its methods, on inputs the
// request names, and the states of stateful models, which stay here between
// predictions. Predictions may run on several threads at once.
class LoadedModule {
public:
    // Reads `file`'s module (ModuleLoader::load, which runs `confine` once
    // the archive is open). Throws PlatformError (domain "MLModel").
    static std::unique_ptr<LoadedModule> load(
        const std::filesystem::path& file, const std::function<void()>& confine = [] {});

    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // The module's methods that a prediction may name.
    std::vector<std::string> methods() const;

    // Fills an input's bytes: `destination` holds `bytes`, the request's
    // next input's.
    using InputReader = std::function<void(void* destination, std::size_t bytes)>;

    // Runs `request` (a prediction), reading its inputs' bytes in order
    // through `readInput` first, or taking them where they lie: `inPlace`,
    // when not null, holds them one after another for as long as the
    // prediction runs (the channel's area), and no output or state keeps
    // them. Outputs come back dense, integer ones as int32, each with a
    // backing in the backing's type and shape; those the request's state
    // carries stay in it, as such arrays would come back, and are only described.
    // A request for a state's held inputs (HostRequest::Kind::heldInputs)
    // runs nothing and answers them, named by input. Throws PlatformError
    // (domain "MLModel") with the error the program reports.
    std::vector<OutputArray> predict(
        const HostRequest& request, const InputReader& readInput, std::byte* inPlace = nullptr);

    // A new state (see ModelState), by its number: with the entries of the
    // module's make_state, or none when it has no such method. Throws as
    // above.
    std::uint64_t makeState();

    void dropState(std::uint64_t state);

private:
    struct Impl;
    explicit LoadedModule(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace Platform::ml

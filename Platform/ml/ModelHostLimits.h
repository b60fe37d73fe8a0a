#pragma once

#include <chrono>
#include <cstdint>

namespace Platform::ml {

// What a model's process may take (see ModelServerConnection).
struct ModelHostLimits {
    // Processor time for the load: the process is ended past it. Its
    // predictions have none (a cancelled one that does not return ends it;
    // see ModelHostConnection).
    std::chrono::seconds processorTime { 0 };
    // Time on the clock for the load, for one that waits rather than
    // computes.
    std::chrono::seconds wallTime { 0 };
    // Memory beyond what the process held when it began: its address space
    // (every mapping, the archive's and its threads' stacks among them).
    std::uint64_t memoryBytes = 0;

    // The limits of a model whose "model.pt" holds `fileBytes`: a few times
    // what a sound model of the size takes to load (its weights repacked,
    // its code compiled) and to predict, and for a small one well within a
    // desktop's means (under a gigabyte, a minute). Processor time counts
    // from the file's bytes, since repacking int8 weights on a slow or busy
    // machine takes long: the int8 Parakeet encoder (0.6 GB) took up to 13
    // s, a quarter of what it is given.
    static ModelHostLimits forModel(std::uint64_t fileBytes);

    // How many times longer the times are in a build with the sanitizers
    // (CORVALE_SANITIZED), whose code runs several times slower.
#ifdef CORVALE_SANITIZED
    static constexpr int slowdown = 5;
#else
    static constexpr int slowdown = 1;
#endif

    bool operator==(const ModelHostLimits&) const = default;
};

} // namespace Platform::ml

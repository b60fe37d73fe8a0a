#pragma once

#include "Platform/ml/ModelHostLimits.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace Platform::ml {

// What a model's process is started with (see ModelServerConnection, ModelHostServer):
// the model file it loads, its limits, and the most threads it computes on.
struct ModelHostStart {
    // The channels the program talks to one model's process on: as many
    // predictions of the model at once.
    static constexpr int channelCount = 4;
    // The stack of each OpenMP thread of a model's process (its server's
    // environment says so; see ModelServerConnection): its memory limit counts them, as
    // every mapping.
    static constexpr std::size_t openMpStackKiB = 2048;

    // The most OpenMP threads one prediction computes on in a process
    // started with `threads`: as many, or 8 where that is more, since the
    // tests that compare results at 1 to 8 threads run on machines of two
    // cores too.
    static int mostPredictionThreads(int threads);

    // The most tasks (threads) a process started with `threads` may have at
    // once (see ModelHostConfinement::boundTasks): its main thread, a thread
    // serving each channel, the one its weights are mapped on and the one
    // its load may run on (see ModuleLoader), an OpenMP team for each thread
    // that computes (the load's and each channel's), the tile pool's and
    // OpenBLAS's helpers, libtorch's inter-op thread, and a few that a
    // library may start. A sound model's process used far fewer of the 65
    // it may have on 8 threads: 24 for the real-size int8 Kokoro (the load's
    // team, one channel's and the tile pool), 40 for four predictions at once
    // of products and sines.
    static int mostTasks(int threads);

    std::filesystem::path file;
    ModelHostLimits limits;
    int threads = 1;

    std::string encode() const;
    static std::optional<ModelHostStart> decode(const std::string& text);

    bool operator==(const ModelHostStart&) const = default;
};

} // namespace Platform::ml

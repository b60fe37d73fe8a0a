#pragma once

#include "Platform/qt/Executor.h"

#include <chrono>

namespace Corvale {

// Where the application's blocking work runs. Each kind has threads of its
// own, so one kind never waits behind another:
// - engine: model loading and recognition, one at a time (the models use
//   every core by themselves and keep per-call state);
// - io: HTTP exchanges and keychain calls, which mostly wait; enough threads
//   that several 30-second requests can't starve a keychain lookup;
// - speech: practice-speech synthesis with the voice files it fetches, one
//   at a time, so a synthesis never holds up live transcription;
// - storage: sealing and writing sessions, reviews and checkpoints, one at a
//   time and in order, so a later checkpoint never lands before an earlier.
// The GUI thread awaits them with QCoro and never blocks on them.
//
// Made and destroyed on the GUI thread, by the composition root (and by the
// test main).
struct AppExecutors {
    static constexpr int ioThreadCount = 8;
    // How long quitting waits for work that was cancelled to end.
    static constexpr std::chrono::milliseconds shutdownBound { 500 };
    // How long quitting waits for the storage work still queued, which is the
    // user's speech: the last checkpoint of a long day takes seconds on a slow
    // disk, and a process that ends under it loses that checkpoint.
    static constexpr std::chrono::seconds storageShutdownBound { 30 };

    AppExecutors();
    ~AppExecutors();

    AppExecutors(const AppExecutors&) = delete;
    AppExecutors& operator=(const AppExecutors&) = delete;

    // Refuses new work and waits, at most shutdownBound each (storage
    // storageShutdownBound), for what runs.
    // Cancel the work first: a recognition that ignores its token is left
    // running rather than holding up the quit.
    void shutdown();

    Platform::qt::Executor engine;
    Platform::qt::Executor speech;
    Platform::qt::Executor io;
    Platform::qt::Executor storage;
};

} // namespace Corvale

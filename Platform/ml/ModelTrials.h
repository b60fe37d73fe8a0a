#pragma once

#include "Platform/ml/ModelTrialLimits.h"
#include "Platform/ml/ModelTrialVerdict.h"

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>

namespace Platform::ml {

// This program's side of the model trial server (see ModelTrialServer): the
// server is started from `program` at the first trial, as a new process (not
// a fork of this one, whose other threads may hold locks), with one model
// thread, and ends when this object goes or this program ends. Trials run one
// at a time. Thread-safe.
class ModelTrials {
public:
    explicit ModelTrials(std::filesystem::path program);
    ~ModelTrials();
    ModelTrials(const ModelTrials&) = delete;
    ModelTrials& operator=(const ModelTrials&) = delete;

    // Loads `file` in a trial under `limits` and tells how that ended. A
    // server that went away is started again once. Throws PlatformError
    // (domain "MLModel", code ModelLoadFailure::trialUnavailableCode) naming
    // the file when no server can be started or it gives no verdict in time.
    ModelTrialVerdict run(const std::filesystem::path& file, const ModelTrialLimits& limits);

private:
    void start(const std::filesystem::path& file);
    void stop();
    std::optional<ModelTrialVerdict> ask(const std::filesystem::path& file, const ModelTrialLimits& limits);

    const std::filesystem::path program_;
    std::mutex mutex_;
    pid_t server_ = -1;
    int socket_ = -1;
};

} // namespace Platform::ml

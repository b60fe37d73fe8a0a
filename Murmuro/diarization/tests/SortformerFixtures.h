#pragma once

#include "Murmuro/diarization/SortformerModels.h"
#include "Murmuro/shared/SortformerConfig.h"
#include "Murmuro/shared/SortformerError.h"
#include "Murmuro/testing/ScriptedModel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Murmuro::testing {

// The SortformerError `call` throws; a test failure, and none, when it
// throws nothing or something else.
template <typename Call> std::optional<SortformerError> sortformerErrorOf(Call&& call)
{
    try {
        call();
    } catch (const SortformerError& error) {
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "Not a SortformerError: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "Nothing was thrown";
    return std::nullopt;
}

// What one call of a scripted main model was given.
struct SortformerCall {
    std::int64_t chunkLengths = 0;
    std::int64_t spkcacheLengths = 0;
    std::int64_t fifoLengths = 0;
    std::vector<float> chunk;
    std::vector<float> spkcache;
    std::vector<float> fifo;
    // Where the "chunk" input array keeps its values.
    const void* chunkStorage = nullptr;
};

// A scripted Sortformer main model with the real contract: for L mel frames
// it yields ⌈L ÷ 8⌉ chunk frames, whose embeddings are all `embeddingValue`,
// and speaker probabilities for the cache, FIFO and chunk frames it was
// given, each frame `framePreds`. It records what it was given and can
// fail one call, leave outputs out, replace them or answer embeddings in
// half precision. Calls on several threads are recorded one at a time; read
// `calls` once they are done.
struct ScriptedSortformer {
    std::vector<float> framePreds { 0.9f, 0.0f, 0.0f, 0.0f };
    float embeddingValue = 1.0f;
    // 1-based call that throws; 0 for none.
    int failingCall = 0;
    std::set<std::string> omittedOutputs;
    // Outputs answered with these arrays instead.
    std::map<std::string, Platform::ml::MultiArray> replacedOutputs;
    bool halfEmbeddings = false;
    std::vector<SortformerCall> calls;
    std::mutex callsMutex;

    std::shared_ptr<ScriptedModel> model();
    // `model()` with a configuration's staging arrays.
    SortformerModels models(const SortformerConfig& config = SortformerConfig::defaultConfig());
};

// Compiled TorchScript stand-in for the main model (the six inputs, the
// three outputs, reading only the first *_lengths frames). A chunk frame's
// embedding holds, in its first two dimensions, how much of its 80 ms the
// low and the high mel bands carry a tone; its speaker probabilities are
// those two dimensions, for cache, FIFO and chunk frames alike, so a low
// voice lands in slot 0 and a high one in slot 1.
void writeSortformerTestModel(const std::filesystem::path& compiledModelFolder);

} // namespace Murmuro::testing

#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Murmuro::testing {

// Tiny TorchScript stand-ins for the grapheme-to-phoneme networks, written as
// compiled model folders ("<Name>.mlmodelc" holding "model.pt") with the
// feature names and shapes the two models use. Each writer takes the model
// folder's path.
class G2PTestModels {
public:
    using ScoreRows = std::vector<std::vector<float>>;

    // Ids the English copy decoder emits when an input is not as expected.
    static constexpr int wrongPositionIds = 99;
    static constexpr int wrongCausalMask = 98;
    static constexpr int wrongStartId = 97;
    static constexpr int wrongPreviousIds = 96;
    // The English copy decoder's vocabulary size.
    static constexpr int englishCopyVocabularySize = 128;

    G2PTestModels() = delete;

    // "input_ids" [1, L] in; "encoder_hidden_states" [1, L, 1], the ids as
    // floats, out.
    static void writeEnglishEncoder(const std::filesystem::path& modelFolder);

    // Emits encoder input id k + 10 at step k (bos and eos included), then
    // `eosId`; checks "position_ids", "causal_mask", the start id `bosId` and
    // the ids fed back, emitting one of the wrong* ids instead on a mismatch.
    static void writeEnglishCopyDecoder(const std::filesystem::path& modelFolder, int bosId, int eosId);

    // "input_ids" times "attention_mask" as floats, [1, L, 1], out as
    // "last_hidden_state".
    static void writeMultilingualEncoder(const std::filesystem::path& modelFolder);

    // Emits the encoder input ids from position `skipIds` on, then 1; emits
    // the no-byte id 2 instead when the start id is not 0 or the attention
    // mask is not all ones.
    static void writeMultilingualCopyDecoder(const std::filesystem::path& modelFolder, int skipIds);

    // Answers "logits" [1, n, V] whose row n - 1 is rows[n - 1] (the last row
    // once n passes them); every other row is zero. Serves both models.
    static void writeScoreRowsDecoder(const std::filesystem::path& modelFolder, const ScoreRows& rows);

    // Like writeScoreRowsDecoder, but "logits" has only one row, [1, 1, V].
    static void writeLastRowOnlyDecoder(const std::filesystem::path& modelFolder, const ScoreRows& rows);

    // Answers only an output named "unrelated".
    static void writeModelWithoutExpectedOutput(const std::filesystem::path& modelFolder);

    // Every prediction fails.
    static void writeFailingModel(const std::filesystem::path& modelFolder);

    // One row per id: `vocabularySize` scores with 1 at the id.
    static ScoreRows oneHotRows(const std::vector<int>& ids, int vocabularySize);
};

} // namespace Murmuro::testing

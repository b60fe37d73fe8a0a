/*
 * Turns one normalised word into phoneme strings using the loaded vocabulary and models. phonemize
 * copies the loaded state under the lock, then, outside it, maps graphemes to ids between bos and
 * eos, runs the encoder once, and decodes greedily by rerunning the decoder on the growing
 * sequence until it picks eos or reaches maxDecodeSteps. The picked ids are then mapped back to
 * phonemes. Model failures and missing outputs become G2PModelError.
 */
#include "Murmuro/tts-text/G2PModel.h"

#include "Murmuro/tts-text/G2PDecoding.h"
#include "Murmuro/tts-text/G2PModelError.h"
#include "Platform/text/Graphemes.h"

namespace Murmuro {

namespace {

using Platform::ml::DataType;
using Platform::ml::DictionaryFeatureProvider;
using Platform::ml::FeatureValue;
using Platform::ml::MultiArray;

// 2, 3, ..., length + 1.
MultiArray positionIds(std::int64_t length)
{
    std::vector<std::int32_t> positions;
    // Example: length 3 gives [2, 3, 4].
    for (std::int64_t position = 0; position < length; ++position)
        positions.push_back(static_cast<std::int32_t>(position + 2));
    return G2PDecoding::int32Row(positions);
}

// [1, length, length]: a position sees itself and the positions before it.
MultiArray causalMask(std::int64_t length)
{
    MultiArray mask({ 1, length, length }, DataType::float32);
    for (std::int64_t row = 0; row < length; ++row)
        for (std::int64_t column = row + 1; column < length; ++column)
            mask.setValue({ 0, row, column }, -10000.0);
    return mask;
}

std::vector<std::int32_t> narrowedIds(const std::vector<std::int64_t>& ids)
{
    // Converts each id to int32 for int32Row.
    return { ids.begin(), ids.end() };
}

} // namespace

std::optional<std::vector<std::string>> G2PModel::phonemize(const std::string& word)
{
    std::optional<LoadedState> state;
    try {
        state = loadedState();
    } catch (...) {
        // Load errors are swallowed only when the CI lookup returns a value; prediction errors
        // below are never caught here.
        if (!environment_("CI"))
            throw;
        logger_.warning("G2P unavailable in CI, returning nil for word: " + word);
        return std::nullopt;
    }
    // None when loading returned without all four pieces set.
    if (!state)
        return std::nullopt;
    const MultiArray hiddenStates = encode(*state, encoderInput(*state, word));
    return phonemesOf(*state, decode(*state, hiddenStates));
}

std::optional<G2PModel::LoadedState> G2PModel::loadedState()
{
    const std::lock_guard lock(mutex_);
    loadIfNeeded();
    if (!graphemeToId_ || !idToPhoneme_ || !encoder_ || !decoder_)
        return std::nullopt;
    // The shared pointers copied here keep this vocabulary and these models alive for the
    // prediction after the lock is released.
    return LoadedState { graphemeToId_, idToPhoneme_, bosTokenId_, eosTokenId_, unkTokenId_, encoder_, decoder_ };
}

std::vector<std::int32_t> G2PModel::encoderInput(const LoadedState& state, const std::string& word) const
{
    // Example with the default ids: "cat" becomes [1, id(c), id(a), id(t), 2], and a character
    // missing from the map becomes 3.
    std::vector<std::int32_t> ids { state.bosTokenId };
    for (const std::string& character : Platform::text::graphemeClusters(word)) {
        const auto found = state.graphemeToId->find(character);
        ids.push_back(found == state.graphemeToId->end() ? state.unkTokenId : found->second);
    }
    ids.push_back(state.eosTokenId);
    return ids;
}

MultiArray G2PModel::encode(const LoadedState& state, const std::vector<std::int32_t>& inputIds) const
{
    const DictionaryFeatureProvider input(
        { { "input_ids", FeatureValue::withMultiArray(G2PDecoding::int32Row(inputIds)) } });
    std::shared_ptr<Platform::ml::FeatureProvider> output;
    try {
        output = state.encoder->prediction(input);
    } catch (const std::exception&) {
        throw G2PModelError::encoderPredictionFailed();
    }
    const auto hiddenStates = G2PDecoding::outputArray(*output, "encoder_hidden_states");
    if (!hiddenStates)
        throw G2PModelError::encoderPredictionFailed();
    return *hiddenStates;
}

// Greedy, rerunning the decoder over the whole sequence at every step; the
// returned ids start with the bos id.
std::vector<std::int64_t> G2PModel::decode(const LoadedState& state, const MultiArray& hiddenStates) const
{
    std::vector<std::int64_t> ids { state.bosTokenId };
    for (int step = 0; step < maxDecodeSteps; ++step) {
        // length grows by one each step, and the position ids and mask are rebuilt to match it.
        const auto length = static_cast<std::int64_t>(ids.size());
        const DictionaryFeatureProvider input({
            { "decoder_input_ids", FeatureValue::withMultiArray(G2PDecoding::int32Row(narrowedIds(ids))) },
            { "encoder_hidden_states", FeatureValue::withMultiArray(hiddenStates) },
            { "position_ids", FeatureValue::withMultiArray(positionIds(length)) },
            { "causal_mask", FeatureValue::withMultiArray(causalMask(length)) },
        });
        std::shared_ptr<Platform::ml::FeatureProvider> output;
        try {
            output = state.decoder->prediction(input);
        } catch (const std::exception&) {
            throw G2PModelError::decoderPredictionFailed();
        }
        const auto logits = G2PDecoding::outputArray(*output, "logits");
        // greedyPick reads the row at length - 1, so only the last position's scores choose the
        // next id.
        const std::optional<std::int64_t> pick = logits ? G2PDecoding::greedyPick(*logits, length) : std::nullopt;
        if (!pick)
            throw G2PModelError::decoderPredictionFailed();
        // eos ends decoding without being appended; if no step picks it, the result is bos
        // followed by 64 ids.
        if (*pick == state.eosTokenId)
            break;
        ids.push_back(*pick);
    }
    return ids;
}

std::optional<std::vector<std::string>> G2PModel::phonemesOf(
    const LoadedState& state, const std::vector<std::int64_t>& ids) const
{
    std::vector<std::string> phonemes;
    for (const std::int64_t id : ids) {
        // Padding id 0 and the three special ids are dropped, and ids missing from the phoneme map
        // are skipped silently.
        if (id == 0 || id == state.bosTokenId || id == state.eosTokenId || id == state.unkTokenId)
            continue;
        if (const auto found = state.idToPhoneme->find(id); found != state.idToPhoneme->end())
            phonemes.push_back(found->second);
    }
    // A word whose ids all drop out gives none rather than an empty list.
    if (phonemes.empty())
        return std::nullopt;
    return phonemes;
}

} // namespace Murmuro

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Murmuro {

// The Qwen3 recogniser's fixed vocabulary: model shape, special token ids,
// limits and the 30 languages it is told to transcribe. Constants only.
struct Qwen3AsrConfig {
    Qwen3AsrConfig() = delete;

    static constexpr std::int64_t sampleRate = 16000;
    static constexpr std::int64_t numMelBins = 128;
    // Mel frames per audio-encoder window: 1 s at 10 ms per frame.
    static constexpr std::int64_t melWindowSize = 100;
    // Mel frames per encoder output vector.
    static constexpr std::int64_t convDownsampleFactor = 8;
    // Encoder output vectors of one full window.
    static constexpr std::int64_t outputFramesPerWindow = 13;
    static constexpr std::int64_t encoderDModel = 896;
    static constexpr std::int64_t encoderOutputDim = 1024;
    static constexpr std::int64_t encoderNumLayers = 18;
    static constexpr std::int64_t encoderNumHeads = 14;
    static constexpr std::int64_t hiddenSize = 1024;
    static constexpr std::int64_t intermediateSize = 3072;
    static constexpr std::int64_t numDecoderLayers = 28;
    static constexpr std::int64_t numAttentionHeads = 16;
    static constexpr std::int64_t numKVHeads = 8;
    // Rotary values per token ("position_cos", "position_sin").
    static constexpr std::int64_t headDim = 128;
    static constexpr std::int64_t vocabSize = 151936;
    static constexpr double ropeTheta = 1000000.0;
    static constexpr std::array<std::int64_t, 3> mropeSection { 24, 20, 20 };
    static constexpr std::int64_t audioStartTokenId = 151669;
    static constexpr std::int64_t audioEndTokenId = 151670;
    // One per encoder output vector, replaced by it before decoding.
    static constexpr std::int64_t audioTokenId = 151676;
    // The transcript proper follows the first of these in the output.
    static constexpr std::int64_t asrTextTokenId = 151704;
    static inline const std::set<std::int64_t> eosTokenIds { 151645, 151643 };
    static constexpr std::int64_t imStartTokenId = 151644;
    static constexpr std::int64_t imEndTokenId = 151645;
    static constexpr std::int64_t systemTokenId = 8948;
    static constexpr std::int64_t userTokenId = 872;
    static constexpr std::int64_t assistantTokenId = 77091;
    static constexpr std::int64_t newlineTokenId = 198;
    static constexpr std::int64_t maxSequenceLength = 4096;
    static constexpr double maxAudioSeconds = 30.0;
    // Positions the decoder's key-value cache holds: prompt plus generated
    // tokens, and the rows of the rotary tables.
    static constexpr std::int64_t maxCacheSeqLen = 512;

    // In declaration order (allLanguages()).
    enum class Language {
        chinese,
        english,
        cantonese,
        arabic,
        german,
        french,
        spanish,
        portuguese,
        indonesian,
        italian,
        korean,
        russian,
        thai,
        vietnamese,
        japanese,
        turkish,
        hindi,
        malay,
        dutch,
        swedish,
        danish,
        finnish,
        polish,
        czech,
        filipino,
        persian,
        greek,
        hungarian,
        macedonian,
        romanian,
    };

    static const std::array<Language, 30>& allLanguages();
    // "zh", "en", "yue", ...
    static std::string rawValue(Language language);
    // Exactly one of the raw values, case-sensitive.
    static std::optional<Language> fromRawValue(const std::string& rawValue);
    // "Chinese", "English", ...
    static std::string englishName(Language language);
    // Lenient: the text lower-cased, then matched against the raw values,
    // then against the lower-cased English names. No trimming, prefixes or
    // aliases ("en-US", " en" and "Mandarin" give none).
    static std::optional<Language> from(const std::string& text);

    // The token ids that tell the model to transcribe in `language`: a fixed
    // prefix, the language's own one or two ids and a fixed suffix.
    static const std::vector<std::int32_t>& instructionTokens(Language language);
};

} // namespace Murmuro

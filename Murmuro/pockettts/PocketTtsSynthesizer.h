#pragma once

#include "Murmuro/pockettts/SentencePieceTokenizer.h"

#include <string>
#include <string_view>
#include <vector>

namespace Murmuro {

// PocketTTS synthesis. Text is cut into chunks of at most a token budget,
// preferring sentence ends, then clause punctuation, then spaces, and each
// chunk is normalised just before it is generated. Texts are UTF-8 and are
// walked as user-perceived characters.
class PocketTtsSynthesizer {
public:
    struct NormalizedText {
        std::string text;
        // Frames the generator keeps after it first detects end of speech in
        // this chunk (before the fixed extra frames).
        int framesAfterEos = 0;

        bool operator==(const NormalizedText&) const = default;
    };

    // White space collapsed to single spaces, trailing ",;:" dropped, the
    // first letter capitalised and a final full stop added; a text of fewer
    // than five words is padded in front with eight spaces and keeps more
    // frames after end of speech.
    static NormalizedText normalizeText(std::string_view text);

    // The trimmed text cut into chunks of at most `maxTokens` tokens (as
    // `tokenizer` counts them). Never empty: a blank text gives one empty
    // chunk. A single word over the budget stays whole, in a chunk of its own.
    static std::vector<std::string> chunkText(
        std::string_view text, const SentencePieceTokenizer& tokenizer, int maxTokens);

private:
    static std::vector<std::string> splitSentences(std::string_view text);
    static std::vector<std::string> splitAtClauseBoundaries(std::string_view text);
    static std::vector<std::string> splitOversizedSentence(
        const std::string& sentence, const SentencePieceTokenizer& tokenizer, int maxTokens);
    static std::vector<std::string> splitAtWordBoundaries(
        const std::string& text, const SentencePieceTokenizer& tokenizer, int maxTokens);
};

} // namespace Murmuro

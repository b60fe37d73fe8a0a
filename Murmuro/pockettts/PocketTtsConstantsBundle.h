#pragma once

#include "Murmuro/pockettts/SentencePieceTokenizer.h"

#include <memory>
#include <vector>

namespace Murmuro {

// What every PocketTTS synthesis reads from the "constants_bin" folder.
// Immutable; copies share the embedding table (16 MB) and the tokenizer
// instead of copying them.
class PocketTtsConstantsBundle {
public:
    PocketTtsConstantsBundle(
        std::vector<float> bosEmbedding, std::vector<float> textEmbedTable, SentencePieceTokenizer tokenizer)
        : bosEmbedding_(std::make_shared<const std::vector<float>>(std::move(bosEmbedding)))
        , textEmbedTable_(std::make_shared<const std::vector<float>>(std::move(textEmbedTable)))
        , tokenizer_(std::make_shared<const SentencePieceTokenizer>(std::move(tokenizer)))
    {
    }

    // The begin-of-sequence latent, 32 values.
    const std::vector<float>& bosEmbedding() const noexcept { return *bosEmbedding_; }
    // 4001 rows of 1024 values; the row of token id t starts at t * 1024.
    const std::vector<float>& textEmbedTable() const noexcept { return *textEmbedTable_; }
    const SentencePieceTokenizer& tokenizer() const noexcept { return *tokenizer_; }

private:
    std::shared_ptr<const std::vector<float>> bosEmbedding_;
    std::shared_ptr<const std::vector<float>> textEmbedTable_;
    std::shared_ptr<const SentencePieceTokenizer> tokenizer_;
};

} // namespace Murmuro

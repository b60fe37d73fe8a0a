#pragma once

#include "Murmuro/pockettts/SentencePieceProto.h"
#include "Murmuro/pockettts/SentencePieceTrie.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Murmuro {

// A SentencePiece unigram tokenizer: the pieces of a "tokenizer.model" and a
// Viterbi segmentation over Unicode scalars. Immutable once built; share it
// between threads freely.
//
// Deliberately plain: no normalisation form, no case folding, no id for
// unknown text (characters no piece covers are dropped), and every piece,
// control pieces too, may match text.
class SentencePieceTokenizer {
public:
    using TokenId = std::int64_t;

    // Throws SentencePieceProto::ParseError for a malformed model.
    explicit SentencePieceTokenizer(std::string_view modelData);

    // The ids of the text's segmentation, after every U+0020 has become "▁"
    // and one "▁" has been put in front. Empty text gives no ids; so does
    // any text when the model has no pieces.
    std::vector<TokenId> encode(std::string_view text) const;

    // In file order; a token id is a position here.
    const std::vector<SentencePieceProto::Piece>& pieces() const noexcept { return pieces_; }
    // The id of a piece text (the last one when a text repeats).
    std::optional<TokenId> pieceId(std::string_view text) const;
    // Unicode scalars in the longest piece; 0 without pieces.
    std::size_t maxPieceLength() const noexcept { return maxPieceLength_; }

private:
    // Finds candidates by view, so the search builds no string per lookup.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view> {}(text); }
    };
    using PieceIds = std::unordered_map<std::string, TokenId, TextHash, std::equal_to<>>;

    std::vector<TokenId> viterbiDecode(const std::u32string& scalars) const;
    std::vector<TokenId> fallbackEncode(const std::u32string& scalars) const;

    std::vector<SentencePieceProto::Piece> pieces_;
    PieceIds pieceToId_;
    SentencePieceTrie trie_;
    std::size_t maxPieceLength_ = 0;
};

} // namespace Murmuro

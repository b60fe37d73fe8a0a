#include "Murmuro/pockettts/SentencePieceTokenizer.h"

#include "Platform/text/UnicodeScalars.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace Murmuro {

namespace {

constexpr char32_t sentencePieceMarker = U'\u2581';

// The text as the model spells it: one marker in front and a marker for
// every U+0020 (no other white space).
std::u32string markedScalars(std::string_view text)
{
    std::u32string scalars(1, sentencePieceMarker);
    scalars += Platform::text::unicodeScalars(text);
    std::replace(scalars.begin() + 1, scalars.end(), U' ', sentencePieceMarker);
    return scalars;
}

bool isReachable(float score)
{
    // False for -inf and NaN alike.
    return score > -std::numeric_limits<float>::infinity();
}

} // namespace

SentencePieceTokenizer::SentencePieceTokenizer(std::string_view modelData)
    : pieces_(SentencePieceProto::parse(modelData))
{
    pieceToId_.reserve(pieces_.size());
    for (std::size_t id = 0; id < pieces_.size(); ++id) {
        const std::u32string scalars = Platform::text::unicodeScalars(pieces_[id].piece);
        pieceToId_.insert_or_assign(pieces_[id].piece, static_cast<TokenId>(id));
        trie_.insert(scalars, static_cast<TokenId>(id));
        maxPieceLength_ = std::max(maxPieceLength_, scalars.size());
    }
}

std::optional<SentencePieceTokenizer::TokenId> SentencePieceTokenizer::pieceId(std::string_view text) const
{
    const auto found = pieceToId_.find(text);
    if (found == pieceToId_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<SentencePieceTokenizer::TokenId> SentencePieceTokenizer::encode(std::string_view text) const
{
    if (text.empty()) {
        return {};
    }
    return viterbiDecode(markedScalars(text));
}

// Scores are summed in single precision and a position keeps the first path
// that reaches it with the best total (strict <), which is the one whose last
// piece is longest. The pieces at each start come from one walk of the trie,
// so a long piece costs only as far as the text spells it.
std::vector<SentencePieceTokenizer::TokenId> SentencePieceTokenizer::viterbiDecode(const std::u32string& scalars) const
{
    const std::size_t count = scalars.size();
    if (count == 0) {
        return {};
    }
    std::vector<float> best(count + 1, -std::numeric_limits<float>::infinity());
    std::vector<std::pair<TokenId, std::size_t>> back(count + 1, { 0, 0 });
    best[0] = 0.0f;
    const std::u32string_view text(scalars);
    for (std::size_t start = 0; start < count; ++start) {
        if (!isReachable(best[start])) {
            continue;
        }
        trie_.forEachPrefix(text.substr(start), [&](std::size_t length, TokenId id) {
            const float score = pieces_[static_cast<std::size_t>(id)].score + best[start];
            if (best[start + length] < score) {
                best[start + length] = score;
                back[start + length] = { id, start };
            }
        });
    }
    if (!isReachable(best[count])) {
        return fallbackEncode(scalars);
    }
    std::vector<TokenId> ids;
    for (std::size_t position = count; position > 0; position = back[position].second) {
        ids.push_back(back[position].first);
    }
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// One scalar at a time; a scalar without a piece of its own is dropped.
std::vector<SentencePieceTokenizer::TokenId> SentencePieceTokenizer::fallbackEncode(const std::u32string& scalars) const
{
    std::vector<TokenId> ids;
    std::string single;
    for (const char32_t scalar : scalars) {
        single.clear();
        Platform::text::appendUtf8(single, scalar);
        if (const auto id = pieceId(single)) {
            ids.push_back(*id);
        }
    }
    return ids;
}

} // namespace Murmuro

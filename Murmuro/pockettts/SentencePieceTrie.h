#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Murmuro {

// The piece texts of a SentencePiece model as a trie over Unicode scalars.
// The pieces that start at one position of a text are found in one walk that
// ends where the text stops spelling any piece, so a search costs what
// matches, however long the longest piece is. Immutable once built.
class SentencePieceTrie {
public:
    using TokenId = std::int64_t;

    // A later text equal to an earlier one takes its place; an empty text is
    // never found.
    void insert(std::u32string_view text, TokenId id);

    // Calls found(length, id) for every piece that `text` begins with, by
    // increasing length.
    template <typename Found> void forEachPrefix(std::u32string_view text, Found found) const
    {
        std::size_t node = 0;
        for (std::size_t length = 1; length <= text.size(); ++length) {
            const auto child = children_.find(key(node, text[length - 1]));
            if (child == children_.end()) {
                return;
            }
            node = child->second;
            if (ids_[node] != noPiece) {
                found(length, ids_[node]);
            }
        }
    }

private:
    static constexpr TokenId noPiece = -1;

    // Unicode scalars take 21 bits.
    static std::uint64_t key(std::size_t node, char32_t scalar)
    {
        return (static_cast<std::uint64_t>(node) << 21) | static_cast<std::uint64_t>(scalar & 0x1FFFFF);
    }

    std::unordered_map<std::uint64_t, std::size_t> children_;
    // The piece ending at each node, the root first.
    std::vector<TokenId> ids_ { noPiece };
};

} // namespace Murmuro

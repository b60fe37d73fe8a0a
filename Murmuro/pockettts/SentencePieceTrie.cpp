/*
 * Builds the trie scalar by scalar, giving each new node the next index into ids_ and the last
 * node the piece's id.
 */
#include "Murmuro/pockettts/SentencePieceTrie.h"

namespace Murmuro {

void SentencePieceTrie::insert(std::u32string_view text, TokenId id)
{
    // Marking the root would be pointless, as forEachPrefix starts at length 1.
    if (text.empty()) {
        return;
    }
    std::size_t node = 0;
    for (const char32_t scalar : text) {
        const auto [child, added] = children_.try_emplace(key(node, scalar), ids_.size());
        if (added) {
            ids_.push_back(noPiece);
        }
        node = child->second;
    }
    ids_[node] = id;
}

} // namespace Murmuro

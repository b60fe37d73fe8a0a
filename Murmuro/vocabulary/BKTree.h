#pragma once

#include "Murmuro/vocabulary/CustomVocabularyTerm.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Murmuro {

// Vocabulary terms indexed by the edit distance (in user-perceived
// characters) of their lower-cased text, so that a search computes distances
// only at the nodes it visits. Immutable once built; searches may run on any
// thread.
class BKTree {
public:
    struct SearchResult {
        CustomVocabularyTerm term;
        // The node's key: the term's lower-cased text.
        std::string normalizedText;
        // Between the lower-cased query and the key.
        int distance = 0;

        bool operator==(const SearchResult&) const = default;
    };

    // The tree that inserting the terms one at a time, in order, gives.
    explicit BKTree(const std::vector<CustomVocabularyTerm>& terms);
    ~BKTree();

    int count() const { return termCount_; }
    bool isEmpty() const { return !root_; }

    // Every term whose key lies within `maxDistance` of the lower-cased
    // query, in no defined order; nothing for a negative distance.
    std::vector<SearchResult> search(const std::string& query, int maxDistance) const;

private:
    struct Node;

    std::unique_ptr<Node> root_;
    int termCount_ = 0;
};

} // namespace Murmuro

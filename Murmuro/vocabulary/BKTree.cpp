/*
 * Builds and searches a BK-tree of vocabulary terms, measuring edit distance over grapheme
 * clusters of lower-cased text. The constructor inserts terms in order: starting at the root, it
 * follows the child edge labelled with the new term's distance at each node until it finds a free
 * slot. search walks the tree with an explicit stack and uses the triangle inequality to skip
 * whole subtrees. Because the tree is never modified after construction, searches share no mutable
 * state.
 */
#include "Murmuro/vocabulary/BKTree.h"

#include "Murmuro/shared/StringUtils.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/UnicodeScalars.h"

#include <algorithm>
#include <limits>

namespace Murmuro {

// Each node has at most one child per distance; a later term at the same distance from this node
// is placed somewhere under that child.
struct BKTree::Node {
    CustomVocabularyTerm term;
    std::string normalizedText;
    std::vector<std::string> clusters;
    std::map<int, std::unique_ptr<Node>> children;
};

BKTree::BKTree(const std::vector<CustomVocabularyTerm>& terms)
    : termCount_(static_cast<int>(terms.size()))
{
    for (const CustomVocabularyTerm& term : terms) {
        auto node = std::make_unique<Node>(
            Node { term, term.textLowercased, Platform::text::graphemeClusters(term.textLowercased), {} });
        if (!root_) {
            root_ = std::move(node);
            continue;
        }
        Node* parent = root_.get();
        for (;;) {
            const int distance = StringUtils::levenshteinDistance(node->clusters, parent->clusters);
            // operator[] creates an empty slot when the distance is new. A duplicate term has
            // distance 0 and is chained under child 0, so duplicates are kept and counted.
            auto& child = parent->children[distance];
            if (!child) {
                child = std::move(node);
                break;
            }
            parent = child.get();
        }
    }
}

BKTree::~BKTree() = default;

std::vector<BKTree::SearchResult> BKTree::search(const std::string& query, int maxDistance) const
{
    std::vector<SearchResult> results;
    if (!root_ || maxDistance < 0) {
        return results;
    }
    // Nodes are keyed by term.textLowercased, so the query is lower-cased before it is split into
    // clusters.
    const auto queryClusters = Platform::text::graphemeClusters(Platform::text::lowercased(query));
    std::vector<const Node*> stack { root_.get() };
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        const int distance = StringUtils::levenshteinDistance(queryClusters, node->clusters);
        if (distance <= maxDistance) {
            results.push_back({ node->term, node->normalizedText, distance });
        }
        // A child at edge distance d can lie within maxDistance of the query only when |distance −
        // d| ≤ maxDistance. For example, distance 5 with maxDistance 2 visits edges 3 through 7.
        const int low = std::max(0, distance - maxDistance);
        // Clamps distance + maxDistance to INT_MAX instead of letting the sum overflow.
        const int high = maxDistance > std::numeric_limits<int>::max() - distance ? std::numeric_limits<int>::max()
                                                                                  : distance + maxDistance;
        for (auto child = node->children.lower_bound(low); child != node->children.end() && child->first <= high;
             ++child) {
            stack.push_back(child->second.get());
        }
    }
    return results;
}

} // namespace Murmuro

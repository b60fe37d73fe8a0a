#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Murmuro {

// A text together with its user-perceived characters, split once so that a
// rescoring pass can compare it with many others without running the
// grapheme break rules again for every comparison.
struct ClusteredText {
    std::string text;
    // Extended grapheme clusters in NFC; equal clusters are canonically
    // equivalent characters.
    std::vector<std::string> clusters;
    // Each cluster's scalars packed into one number, when every cluster has
    // at most three: then equal codes mean equal clusters, and comparisons
    // need not compare strings.
    std::vector<std::uint64_t> codes;
    bool packed = true;

    ClusteredText() = default;
    explicit ClusteredText(std::string text);

    bool empty() const { return text.empty(); }
    std::size_t length() const { return clusters.size(); }

    // One minus the edit distance over the longer length, in float; 1 when
    // both are empty. Callers pass texts already in lower case.
    static float similarity(const ClusteredText& first, const ClusteredText& second);
    // What the similarity can reach at most, from the lengths alone (the
    // distance is at least their difference).
    static float similarityBound(const ClusteredText& first, const ClusteredText& second);
};

} // namespace Murmuro

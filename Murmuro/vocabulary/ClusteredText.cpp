/*
 * Splits a text into grapheme clusters once. When every cluster has at most three scalars, each
 * cluster is packed into one 64-bit code, so edit distance compares integers instead of strings.
 * Otherwise codes is left empty and comparisons use the cluster strings. similarityBound gives,
 * from lengths alone, an upper limit that similarity cannot exceed.
 */
#include "Murmuro/vocabulary/ClusteredText.h"

#include "Murmuro/shared/StringUtils.h"
#include "Platform/text/Graphemes.h"
#include "Platform/text/UnicodeScalars.h"

#include <algorithm>

namespace Murmuro {

namespace {

// Three scalars of 21 bits each take 63 bits, which fits in uint64. 21 bits covers the largest
// scalar, 0x10FFFF.
constexpr std::size_t kPackedScalars = 3;
constexpr int kScalarBits = 21;

} // namespace

ClusteredText::ClusteredText(std::string text)
    : text(std::move(text))
    , clusters(Platform::text::graphemeClusters(this->text))
{
    codes.reserve(clusters.size());
    for (const std::string& cluster : clusters) {
        const std::u32string scalars = Platform::text::unicodeScalars(cluster);
        // A single long cluster disables packing for the whole text, so codes either covers every
        // cluster or is empty.
        if (scalars.size() > kPackedScalars) {
            packed = false;
            codes.clear();
            return;
        }
        std::uint64_t code = 0;
        for (const char32_t scalar : scalars) {
            // Scalars are nonzero in a cluster, so shorter clusters never
            // collide with longer ones.
            code = (code << kScalarBits) | static_cast<std::uint64_t>(scalar);
        }
        codes.push_back(code);
    }
}

// For example, "cat" against "cart": the distance is 1 and the longer length is 4, giving 0.75.
float ClusteredText::similarity(const ClusteredText& first, const ClusteredText& second)
{
    const std::size_t longer = std::max(first.length(), second.length());
    if (longer == 0) {
        return 1.0f;
    }
    // Codes are used only when both texts are packed, because codes cannot be compared with
    // cluster strings.
    const int distance = first.packed && second.packed
        ? StringUtils::levenshteinDistance(first.codes, second.codes)
        : StringUtils::levenshteinDistance(first.clusters, second.clusters);
    return 1.0f - static_cast<float>(distance) / static_cast<float>(longer);
}

float ClusteredText::similarityBound(const ClusteredText& first, const ClusteredText& second)
{
    // By value: std::minmax of two temporaries returns references to them.
    const std::size_t shorter = std::min(first.length(), second.length());
    const std::size_t longer = std::max(first.length(), second.length());
    if (longer == 0) {
        return 1.0f;
    }
    // For example, lengths 3 and 5 give 1 − 2/5 = 0.6, so this pair can be skipped against any
    // threshold above 0.6.
    return 1.0f - static_cast<float>(longer - shorter) / static_cast<float>(longer);
}

} // namespace Murmuro

/*
 * Tests the candidate search on both paths and the BK-tree beneath it. A table fixes linear-scan
 * results with exact scores; a seeded random vocabulary checks that the tree path returns exactly
 * what a brute-force pass over every term finds within the same radii; impossible minimums must
 * empty every tree search; and the tree is checked against a linear edit-distance filter, an empty
 * tree, and lower-cased keys measured in characters.
 */
#include "Murmuro/shared/StringUtils.h"
#include "Murmuro/vocabulary/BKTree.h"
#include "Murmuro/vocabulary/VocabularyRescorer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

using namespace Murmuro;

namespace {

using FoundCandidate = VocabularyRescorer::CandidateMatch;
using SearchStrings = std::vector<std::string>;

// useBKTree picks the search path, and withTree builds a BKTree over the same terms.
VocabularyRescorer searcher(const SearchStrings& texts, bool useBKTree = false, bool withTree = false)
{
    CustomVocabularyContext vocabulary { {}, 0.5f, -12.0f, 0.5f, 0.54f, 3 };
    for (const std::string& text : texts) {
        vocabulary.terms.push_back(CustomVocabularyTerm::make(text));
    }
    VocabularyRescorer rescorer(nullptr, vocabulary, VocabularyRescorer::Config::defaultConfig(), nullptr);
    rescorer.useBKTree = useBKTree;
    if (withTree) {
        rescorer.bkTree = std::make_shared<BKTree>(vocabulary.terms);
    }
    return rescorer;
}

// Flattens candidates to text, similarity and span so whole results compare with one equality.
std::vector<std::tuple<std::string, float, int>> summary(const std::vector<FoundCandidate>& candidates)
{
    std::vector<std::tuple<std::string, float, int>> rows;
    for (const FoundCandidate& candidate : candidates) {
        rows.emplace_back(candidate.term.text, candidate.similarity, candidate.spanLength);
    }
    return rows;
}

// Letters come only from a to d, so random words often lie within a few edits of one another.
std::string randomWord(std::mt19937& random, int shortest, int longest)
{
    std::uniform_int_distribution<int> length(shortest, longest);
    std::uniform_int_distribution<int> letter(0, 3);
    std::string word;
    for (int i = length(random); i > 0; --i) {
        word += static_cast<char>('a' + letter(random));
    }
    return word;
}

// What the tree path must find, computed the slow way: every term, its key
// the lower-cased text, within each query's radius, scored afresh.
std::vector<FoundCandidate> bruteForce(
    const VocabularyRescorer& rescorer, const std::string& word, const SearchStrings& adjacent, float minSimilarity)
{
    std::vector<FoundCandidate> found;
    const auto length = [](const std::string& text) { return static_cast<int>(text.size()); };
    // The same truncation as searchRadius, without its range guard; the minimums used here are
    // only 0.5 and 0.7.
    const auto radius = [&](int textLength, int cap) {
        return std::min(cap, static_cast<int>(std::trunc((1.0f - minSimilarity) * static_cast<float>(textLength))));
    };
    const auto query = [&](const std::string& text, int queryRadius, int span, bool scaled) {
        for (const CustomVocabularyTerm& term : rescorer.vocabulary.terms) {
            // Lengths below are counted in bytes, which equals characters only because the random
            // words are ASCII.
            const std::string& key = term.textLowercased;
            if (StringUtils::levenshteinDistance(text, key) > queryRadius) {
                continue;
            }
            float similarity = VocabularyRescorer::stringSimilarity(text, key);
            if (scaled) {
                const int shorter = std::min(length(text), length(key));
                const int longer = std::max(length(text), length(key));
                similarity *= std::sqrt(static_cast<float>(shorter) / static_cast<float>(longer));
            }
            if (similarity >= minSimilarity) {
                found.push_back({ term, similarity, span });
            }
        }
    };
    const int cap = rescorer.bkTreeMaxDistance;
    // Radii follow searchTree: at least length 3 for the word, the two-word join and the spans,
    // the three-word join only at six or more characters, and one more unit of cap for spans.
    query(word, radius(std::max(length(word), 3), cap), 1, false);
    if (!adjacent.empty()) {
        const std::string two = word + adjacent[0];
        query(two, radius(std::max(length(two), 3), cap), 2, true);
    }
    if (adjacent.size() >= 2 && length(word + adjacent[0] + adjacent[1]) >= 6) {
        const std::string three = word + adjacent[0] + adjacent[1];
        query(three, radius(length(three), cap), 3, true);
    }
    std::string span = word;
    for (std::size_t n = 0; n < std::min<std::size_t>(adjacent.size(), 3); ++n) {
        span += " " + adjacent[n];
        query(span, radius(std::max(length(span), 3), cap + 1), static_cast<int>(n) + 2, false);
    }
    return found;
}

// Both lists are sorted, so only the set of results is compared, not the order the tree yields.
void sortForComparison(std::vector<std::tuple<std::string, float, int>>& rows)
{
    std::sort(rows.begin(), rows.end());
}

} // namespace

// In the three-word case "a" alone scores 1 − 2/3 against "abc", the join "ab" scores (1 − 1/3) ×
// sqrt(2/3) ≈ 0.54, and "abc" is never tried since three characters fall short of six.
TEST(CandidateTermSearch, JoinedWordsAreScaledByTheirLengthRatio)
{
    const struct {
        const char* name;
        SearchStrings vocabulary;
        std::string word;
        SearchStrings adjacent;
        float minSimilarity;
        std::vector<std::tuple<std::string, float, int>> expected;
    } cases[] = {
        { "a split word beats its first half", { "Nightlight" }, "night", { "light" }, 0.5f,
            { { "Nightlight", 1.0f, 2 }, { "Nightlight", 0.5f, 1 } } },
        { "three words joined need six characters", { "abc" }, "a", { "b", "c" }, 0.3f,
            { { "abc", (1.0f - 1.0f / 3.0f) * std::sqrt(2.0f / 3.0f), 2 }, { "abc", 1.0f - 2.0f / 3.0f, 1 } } },
        { "on a tie the longer span comes first", { "xyz", "xyq b zzz" }, "xyq", { "b", "c" }, 0.6f,
            { { "xyq b zzz", 1.0f - 3.0f / 9.0f, 3 }, { "xyz", 1.0f - 1.0f / 3.0f, 1 } } },
        { "a multi-word term needs following words", { "New York" }, "new", {}, 0.1f, {} },
        { "an empty first following word joins nothing", { "Nightlight", "Night Light" }, "night", { "", "light" },
            0.5f,
            { { "Night Light", 1.0f - 1.0f / 12.0f, 3 }, { "Night Light", 1.0f - 5.0f / 11.0f, 2 },
                { "Nightlight", 0.5f, 1 } } },
        { "an empty word finds nothing", { "Nightlight" }, "", { "nightlight" }, 0.0f, {} },
    };
    for (const auto& c : cases) {
        const auto rescorer = searcher(c.vocabulary);
        EXPECT_EQ(summary(rescorer.findCandidateTermsForWord(c.word, c.adjacent, c.minSimilarity)), c.expected)
            << c.name;
    }
}

TEST(CandidateTermSearch, TheTreePathFindsWhatItsRadiiAllow)
{
    // The fixed seed keeps runs repeatable; every tenth text has two words, following-word counts
    // cycle through 0 to 3, and the minimum alternates between 0.5 and 0.7.
    std::mt19937 random(46);
    SearchStrings texts;
    for (int i = 0; i < 300; ++i) {
        texts.push_back(
            i % 10 == 0 ? randomWord(random, 2, 4) + " " + randomWord(random, 2, 4) : randomWord(random, 3, 9));
    }
    const auto rescorer = searcher(texts, true, true);
    for (int trial = 0; trial < 200; ++trial) {
        const std::string word = randomWord(random, 1, 6);
        SearchStrings adjacent;
        for (int n = trial % 4; n > 0; --n) {
            adjacent.push_back(randomWord(random, 1, 4));
        }
        const float minSimilarity = trial % 2 == 0 ? 0.5f : 0.7f;
        auto viaTree = summary(rescorer.findCandidateTermsForWord(word, adjacent, minSimilarity));
        auto expected = summary(bruteForce(rescorer, word, adjacent, minSimilarity));
        sortForComparison(viaTree);
        sortForComparison(expected);
        ASSERT_EQ(viaTree, expected) << word << " +" << adjacent.size();
    }
}

TEST(CandidateTermSearch, AnImpossibleMinimumMakesEveryTreeSearchEmpty)
{
    const auto rescorer = searcher({ "night", "nightlight" }, true, true);
    // 1.5 yields a negative radius, NaN and infinity a non-finite product, and -1e30 a product
    // beyond the int range; none may return a candidate.
    for (const float minimum :
        { 1.5f, std::numeric_limits<float>::quiet_NaN(), -1e30f, std::numeric_limits<float>::infinity() }) {
        EXPECT_TRUE(rescorer.findCandidateTermsForWord("night", { "light" }, minimum).empty()) << minimum;
    }
}

TEST(BKTree, SearchesEqualALinearDistanceFilter)
{
    std::mt19937 random(103);
    std::vector<CustomVocabularyTerm> terms;
    for (int i = 0; i < 200; ++i) {
        terms.push_back(CustomVocabularyTerm::make(randomWord(random, 1, 7)));
    }
    // A copy of one term and a second term of equal text stay separate entries, hence a count of
    // 202.
    terms.push_back(terms[5]);
    terms.push_back(CustomVocabularyTerm::make(terms[7].text + ""));
    const BKTree tree(terms);
    EXPECT_EQ(tree.count(), 202);
    EXPECT_FALSE(tree.isEmpty());
    for (int trial = 0; trial < 100; ++trial) {
        // The first query hits the duplicated text, so both copies must come back at distance 0;
        // radius -1 must find nothing.
        const std::string query = trial == 0 ? terms[5].text : randomWord(random, 0, 7);
        for (const int radius : { -1, 0, 1, 2, 3 }) {
            std::vector<std::pair<std::string, int>> found;
            for (const auto& result : tree.search(query, radius)) {
                EXPECT_EQ(result.normalizedText, result.term.textLowercased);
                found.emplace_back(result.normalizedText, result.distance);
            }
            std::vector<std::pair<std::string, int>> expected;
            for (const auto& term : terms) {
                const int distance = StringUtils::levenshteinDistance(query, term.textLowercased);
                if (distance <= radius) {
                    expected.emplace_back(term.textLowercased, distance);
                }
            }
            std::sort(found.begin(), found.end());
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(found, expected) << query << " within " << radius;
        }
    }
}

TEST(BKTree, AnEmptyTreeFindsNothing)
{
    const BKTree tree({});
    EXPECT_TRUE(tree.isEmpty());
    EXPECT_EQ(tree.count(), 0);
    EXPECT_TRUE(tree.search("", 3).empty());
    EXPECT_TRUE(tree.search("anything", std::numeric_limits<int>::max()).empty());
}

TEST(BKTree, KeysAreLowerCasedAndCountedInCharacters)
{
    const BKTree tree({ CustomVocabularyTerm::make("Caf\u00E9"), CustomVocabularyTerm::make("CAFE") });
    // The decomposed e plus combining accent matches "Café" at distance 0 and not "CAFE", so the
    // accented letter counts as one unit distinct from plain e.
    const auto found = tree.search("cafe\u0301", 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].term.text, "Caf\u00E9");
    EXPECT_EQ(tree.search("CAF\u00C9", 1).size(), 2u);
    EXPECT_EQ(tree.search("x", std::numeric_limits<int>::max()).size(), 2u);
}

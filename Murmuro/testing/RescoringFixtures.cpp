/*
 * Builds rescoring test inputs: log-probability rows with one peak per frame, a tokenizer driven
 * by a word table, and a vocabulary of numbered terms. spelled turns a run of ids into the Peak
 * list that rows plants.
 */
#include "Murmuro/testing/RescoringFixtures.h"

#include <cmath>
#include <sstream>

namespace Murmuro::testing {

std::vector<std::vector<float>> PeakedLogProbs::rows(
    int frameCount, int width, const std::vector<Peak>& peaks, float peakLogit)
{
    // Each frame's peak defaults to the blank id, width - 1. A later Peak on the same frame
    // overrides an earlier one, and at() throws for a frame outside [0, frameCount).
    std::vector<int> peakOf(static_cast<std::size_t>(frameCount), width - 1);
    for (const Peak& peak : peaks) {
        peakOf.at(static_cast<std::size_t>(peak.frame)) = peak.tokenId;
    }
    // log-softmax of one peak over zeros: the peak and every other entry.
    const float normaliser = std::log(std::exp(peakLogit) + static_cast<float>(width - 1));
    std::vector<std::vector<float>> frames;
    for (int frame = 0; frame < frameCount; ++frame) {
        std::vector<float> row(static_cast<std::size_t>(width), -normaliser);
        row[static_cast<std::size_t>(peakOf[static_cast<std::size_t>(frame)])] = peakLogit - normaliser;
        frames.push_back(std::move(row));
    }
    return frames;
}

std::vector<PeakedLogProbs::Peak> PeakedLogProbs::spelled(int firstFrame, const std::vector<int>& tokenIds)
{
    std::vector<Peak> peaks;
    for (std::size_t i = 0; i < tokenIds.size(); ++i) {
        // Token i lands on frame firstFrame + i.
        peaks.push_back({ firstFrame + static_cast<int>(i), tokenIds[i] });
    }
    return peaks;
}

std::vector<int> TableCtcTokenizer::encode(const std::string& text) const
{
    std::istringstream words(text);
    std::vector<int> ids;
    // Splits on whitespace. A repeated word repeats its ids, and an unknown word adds none.
    for (std::string word; words >> word;) {
        if (const auto entry = table_.find(word); entry != table_.end()) {
            ids.insert(ids.end(), entry->second.begin(), entry->second.end());
        }
    }
    return ids;
}

CustomVocabularyContext numberedVocabulary(int termCount, float minSimilarity)
{
    CustomVocabularyContext vocabulary;
    for (int index = 0; index < termCount; ++index) {
        const std::string text = "term" + std::to_string(index);
        // Term i's text fills the first and last fields, and the one-id list {i} fills the fifth.
        vocabulary.terms.push_back({ text, {}, {}, {}, std::vector<int> { index }, text });
    }
    vocabulary.minSimilarity = minSimilarity;
    return vocabulary;
}

} // namespace Murmuro::testing

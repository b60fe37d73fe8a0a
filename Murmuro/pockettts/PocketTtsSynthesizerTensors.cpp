/*
 * Builds the fixed-width float tensors that the synthesis steps take: a BOS embedding and latent
 * sequences of latentDim values, and a sequence filled from one bit pattern. It also looks up
 * per-token text embedding rows in the constants' table and gives an upper bound on generated
 * frames from the word count.
 */
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsPrediction.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"
#include "Platform/text/SplitText.h"

#include <bit>
#include <limits>

namespace Murmuro {

namespace {

constexpr std::int64_t latentWidth = PocketTtsConstants::latentDim;

// A [shape] tensor of the first 32 values; processingFailed when fewer exist.
Platform::ml::MultiArray latentTensor(
    const Platform::ml::MultiArray::Shape& shape, const std::vector<float>& values, const char* what)
{
    // Only a lower bound is checked; longer vectors are passed to floatTensor as they are.
    if (values.size() < static_cast<std::size_t>(latentWidth)) {
        throw PocketTTSError::processingFailed(std::string(what) + " holds " + std::to_string(values.size())
            + " values, expected at least " + std::to_string(latentWidth));
    }
    return PocketTtsPrediction::floatTensor(shape, values);
}

} // namespace

Platform::ml::MultiArray PocketTtsSynthesizer::createBosEmbedding(const std::vector<float>& bosEmbedding)
{
    // A one-dimensional [latentWidth] tensor, unlike the [1, 1, latentWidth] sequences.
    return latentTensor({ latentWidth }, bosEmbedding, "BOS embedding");
}

Platform::ml::MultiArray PocketTtsSynthesizer::createNaNSequence()
{
    const std::vector<float> nans(latentWidth, std::bit_cast<float>(0x7FC00000u));
    return PocketTtsPrediction::floatTensor({ 1, 1, latentWidth }, nans);
}

Platform::ml::MultiArray PocketTtsSynthesizer::createSequenceFromLatent(const std::vector<float>& latent)
{
    return latentTensor({ 1, 1, latentWidth }, latent, "Latent");
}

std::vector<std::vector<float>> PocketTtsSynthesizer::embedTokens(
    const std::vector<TokenId>& tokens, const PocketTtsConstantsBundle& constants)
{
    constexpr std::uint64_t lastId = PocketTtsConstants::vocabSize - 1;
    constexpr std::size_t width = PocketTtsConstants::embeddingDim;
    const std::vector<float>& table = constants.textEmbedTable();
    std::vector<std::vector<float>> embeddings;
    embeddings.reserve(tokens.size());
    for (const TokenId id : tokens) {
        // A negative id wraps to a huge unsigned value, so it also enters the clamp branch and
        // lands on row 0; ids above the last row land on lastId.
        std::uint64_t row = static_cast<std::uint64_t>(id);
        if (row > lastId) {
            logger().warning("Token ID " + std::to_string(id) + " out of range [0, "
                + std::to_string(PocketTtsConstants::vocabSize) + "), clamping");
            row = id < 0 ? 0 : lastId;
        }
        // Row r spans table[r * width] up to table[(r + 1) * width].
        const auto begin = table.begin() + static_cast<std::ptrdiff_t>(row * width);
        embeddings.emplace_back(begin, begin + static_cast<std::ptrdiff_t>(width));
    }
    return embeddings;
}

int PocketTtsSynthesizer::estimateMaxFrames(std::string_view text)
{
    const std::size_t words = Platform::text::splitOmittingEmpty(text, ' ').size();
    // Adds two words' worth at 12.5 frames per word: 10 words give (10 + 2) * 12.5 = 150, and 3
    // words give 62.5, truncated to 62.
    const double frames = (static_cast<double>(words) + 2.0) * 12.5;
    // Saturates at INT_MAX instead of overflowing the conversion.
    return frames >= static_cast<double>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                          : static_cast<int>(frames);
}

} // namespace Murmuro

#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsPrediction.h"
#include "Murmuro/pockettts/PocketTtsSynthesizer.h"

#include <bit>
#include <cmath>

namespace Murmuro {

namespace {

constexpr std::size_t flowLatentWidth = PocketTtsConstants::latentDim;
// a and b lie in [0, 2^24], so a × 2^-24 reaches 1 exactly.
constexpr std::uint32_t noiseDrawBound = (1u << 24) + 1;
// Not the float nearest 2π (6.2831855): the noise must match generators
// that use this constant bit for bit.
constexpr float noiseTwoPi = 6.283185f;
static_assert(std::bit_cast<std::uint32_t>(noiseTwoPi) == 0x40C90FDAu);
// ln u1 for a = 0, where u1 is the smallest positive subnormal (2^-149),
// which keeps the logarithm finite. Written out because a library loaded
// into the process may switch the processor to flushing subnormals to zero
// (Debian's libSoundTouch, built with fast-math, does so when it loads):
// u1 would then be 0 and the noise infinite.
constexpr float logOfSmallestSubnormal = -103.278931f;
static_assert(std::bit_cast<std::uint32_t>(logOfSmallestSubnormal) == 0xC2CE8ED0u);

} // namespace

std::vector<float> PocketTtsSynthesizer::flowNoise(float temperature, RandomNumberGenerator& rng)
{
    const float scale = std::sqrt(temperature);
    std::vector<float> noise(flowLatentWidth);
    for (float& value : noise) {
        const std::uint32_t a = rng.nextBelow(noiseDrawBound);
        const std::uint32_t b = rng.nextBelow(noiseDrawBound);
        // For a ≥ 1 the added subnormal rounds away: u1 = a × 2^-24 exactly.
        const float logU1 = a == 0 ? logOfSmallestSubnormal : std::log(static_cast<float>(a) * 0x1p-24f);
        const float u2 = static_cast<float>(b) * 0x1p-24f;
        value = scale * (std::sqrt(-2.0f * logU1) * std::cos(noiseTwoPi * u2));
    }
    return noise;
}

std::vector<float> PocketTtsSynthesizer::flowDecode(const MultiArray& transformerOut, int numSteps, float temperature,
    const Model& model, RandomNumberGenerator& rng, const Platform::CancellationToken& cancellation)
{
    if (numSteps < 0) {
        throw PocketTTSError::processingFailed(
            "Flow decoding needs a step count of at least 0, got " + std::to_string(numSteps));
    }
    std::vector<float> latent = flowNoise(temperature, rng);
    const MultiArray flat = reshapeToFlat(transformerOut, PocketTtsConstants::transformerDim);
    if (numSteps == 0) {
        return latent;
    }
    const float dt = 1.0f / static_cast<float>(numSteps);
    for (int step = 0; step < numSteps; ++step) {
        const float s = dt * static_cast<float>(step);
        const float t = dt * static_cast<float>(step + 1);
        const std::vector<float> velocity = runFlowDecoderStep(flat, latent, s, t, model, cancellation);
        for (std::size_t j = 0; j < flowLatentWidth; ++j) {
            latent[j] = latent[j] + velocity[j] * dt;
        }
    }
    return latent;
}

std::vector<float> PocketTtsSynthesizer::runFlowDecoderStep(const MultiArray& transformerOut,
    const std::vector<float>& latent, float s, float t, const Model& model,
    const Platform::CancellationToken& cancellation)
{
    const std::int64_t width = flowLatentWidth;
    Platform::ml::FeatureMap inputs {
        { "transformer_out", Platform::ml::FeatureValue::withMultiArray(transformerOut) },
        { "latent", PocketTtsPrediction::floatFeature({ 1, width }, latent) },
        { "s", PocketTtsPrediction::floatFeature({ 1, 1 }, std::span(&s, 1)) },
        { "t", PocketTtsPrediction::floatFeature({ 1, 1 }, std::span(&t, 1)) },
    };
    const auto outputs = PocketTtsPrediction::run(model, std::move(inputs), cancellation);
    // The decoder has a single output, whatever its name.
    const auto names = outputs->featureNames();
    const auto velocity = names.empty() ? std::nullopt : PocketTtsPrediction::output(*outputs, *names.begin());
    if (!velocity) {
        throw PocketTTSError::processingFailed("Missing flow decoder velocity output");
    }
    return readFloatArray(velocity->multiArrayValue(), flowLatentWidth, *names.begin());
}

} // namespace Murmuro

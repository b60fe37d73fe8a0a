/*
 * Writes the diarizer's two TorchScript models and makes synthetic audio they can tell apart. Both
 * scripts cut audio into 270-sample frames and classify each frame by energy and zero-crossing
 * rate. The segmentation model turns that into per-frame class scores. The embedding model turns
 * it into a unit pair of low and high shares, weighted by the mask. voice and alternatingVoices
 * produce sines whose frequencies fall on either side of the crossing bar. powersetLogits and
 * embeddingOutput build output arrays directly, for tests that bypass the models.
 */
#include "Murmuro/testing/DiarizerTestModels.h"

#include "Platform/ml/testing/ScriptModelWriter.h"

#include <cmath>
#include <numbers>

namespace Murmuro::testing {

namespace {

using Platform::ml::DataType;
using Platform::ml::FeatureDescription;
using Platform::ml::MultiArray;

// Frames of 270 samples, quiet below a mean square of 1e-4, and "high" above
// 0.08 zero crossings per sample pair (about 640 Hz for a sine): the two
// voices are far from both bars.
const char* const kSegmentationSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    audio = inputs["audio"].reshape([-1])
    frames = audio[0:159030].reshape([589, 270])
    energy = (frames * frames).mean(1)
    crossings = ((frames[:, 1:] * frames[:, :-1]) < 0.0).float().sum(1) / 269.0
    voiced = (energy > 0.0001).float()
    high = (crossings > 0.08).float()
    zero = torch.zeros_like(voiced)
    scores = torch.stack([1.0 - voiced, voiced * (1.0 - high), voiced * high, zero, zero, zero, zero], 1)
    return {"segments": scores.unsqueeze(0)}
)";

// Up to 592 frames are read (592 × 270 = 159840 ≤ 160000). A 200 Hz sine crosses zero 400 / 16000
// = 0.025 times per sample, below 0.08, while 1200 Hz gives 0.15, above it. A row with no weighted
// voiced frames ends up as the zero vector, because the norm is clamped.
const char* const kEmbeddingSource = R"(
def forward(self, inputs: Dict[str, Tensor]) -> Dict[str, Tensor]:
    waveform = inputs["waveform"]
    mask = inputs["mask"]
    count = min(mask.size(1), 592)
    frames = waveform[:, 0:count * 270].reshape([3, count, 270])
    energy = (frames * frames).mean(2)
    crossings = ((frames[:, :, 1:] * frames[:, :, :-1]) < 0.0).float().sum(2) / 269.0
    voiced = (energy > 0.0001).float()
    high = (crossings > 0.08).float()
    weights = mask[:, 0:count]
    total = weights.sum(1).clamp(min=1e-06)
    low_share = (weights * voiced * (1.0 - high)).sum(1) / total
    high_share = (weights * voiced * high).sum(1) / total
    pair = torch.stack([low_share, high_share], 1)
    norm = (pair * pair).sum(1, keepdim=True).sqrt().clamp(min=1e-06)
    return {"embedding": torch.cat([pair / norm, torch.zeros([3, 254])], 1)}
)";

// The phase is taken from the absolute sample index, so each turn in alternatingVoices continues
// the sine rather than restarting it at zero.
float sineSample(double frequencyHz, std::size_t index)
{
    return static_cast<float>(
        0.5 * std::sin(2.0 * std::numbers::pi * frequencyHz * static_cast<double>(index) / 16000.0));
}

} // namespace

void DiarizerTestModels::write(const std::filesystem::path& repositoryFolder)
{
    writeSegmentationModel(repositoryFolder / "pyannote_segmentation.mlmodelc");
    writeEmbeddingModel(repositoryFolder / "wespeaker_v2.mlmodelc");
}

void DiarizerTestModels::writeSegmentationModel(const std::filesystem::path& compiledModelFolder)
{
    // 589 × 270 = 159030, so the last 970 samples of the 160000 never reach a frame.
    Platform::ml::ScriptModelWriter::write(compiledModelFolder, kSegmentationSource, {},
        { FeatureDescription { .name = "audio", .shape = { 1, 1, 160000 } } },
        { FeatureDescription { .name = "segments", .shape = { 1, frames, 7 } } });
}

void DiarizerTestModels::writeEmbeddingModel(const std::filesystem::path& compiledModelFolder)
{
    Platform::ml::ScriptModelWriter::write(compiledModelFolder, kEmbeddingSource, {},
        { FeatureDescription { .name = "waveform", .shape = { 3, 160000 } },
            FeatureDescription { .name = "mask", .shape = { 3, frames } } },
        { FeatureDescription { .name = "embedding", .shape = { 3, 256 } } });
}

std::vector<float> DiarizerTestModels::voice(double frequencyHz, double seconds)
{
    // Lengths are rounded to the nearest sample: 0.5 s gives 8000.
    std::vector<float> samples(static_cast<std::size_t>(std::llround(seconds * 16000.0)));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = sineSample(frequencyHz, i);
    }
    return samples;
}

std::vector<float> DiarizerTestModels::alternatingVoices(double seconds, double turnSeconds, double leadSeconds)
{
    const auto total = static_cast<std::size_t>(std::llround(seconds * 16000.0));
    const auto lead = static_cast<std::size_t>(std::llround(leadSeconds * 16000.0));
    const auto turn = static_cast<std::size_t>(std::llround(turnSeconds * 16000.0));
    std::vector<float> samples(total, 0.0f);
    for (std::size_t i = lead; i < total; ++i) {
        // An even turn index is low and an odd one high. With a 1 s lead and 2 s turns, samples
        // 16000 to 47999 are low and 48000 to 79999 high. turnSeconds must round to at least one
        // sample, since turn is a divisor.
        const bool high = ((i - lead) / turn) % 2 == 1;
        samples[i] = sineSample(high ? highVoiceHz : lowVoiceHz, i);
    }
    return samples;
}

MultiArray DiarizerTestModels::powersetLogits(const std::vector<int>& classes)
{
    MultiArray logits({ 1, static_cast<std::int64_t>(classes.size()), 7 }, DataType::float32);
    auto* values = static_cast<float*>(logits.dataPointer());
    for (std::size_t frame = 0; frame < classes.size(); ++frame) {
        // Each entry of classes must be between 0 and 6 to land inside its frame's seven values.
        values[frame * 7 + static_cast<std::size_t>(classes[frame])] = 1.0f;
    }
    return logits;
}

MultiArray DiarizerTestModels::embeddingOutput(const std::vector<float>& row)
{
    MultiArray output({ 3, 256 }, DataType::float32);
    auto* values = static_cast<float*>(output.dataPointer());
    // Only row 0 is written here; longer input rows are cut at 256 values.
    for (std::size_t i = 0; i < row.size() && i < 256; ++i) {
        values[i] = row[i];
    }
    return output;
}

} // namespace Murmuro::testing

/*
 * Computes a whole recording's mel spectrogram up front, then hands it out one chunk at a time.
 * Each next() moves startFeat on by one core, until a core would lack its full right context.
 */
#include "Murmuro/diarization/SortformerFeatureLoader.h"

#include "Murmuro/streaming/NeMoMelFrontEnd.h"

#include <algorithm>

namespace Murmuro {

namespace {

// Checked before anything is computed from it: a supported configuration's
// frame counts multiply without overflow.
const SortformerConfig& supported(const SortformerConfig& config)
{
    config.checkSupported();
    return config;
}

} // namespace

// lc is declared before the other sizes, so supported() runs before any of them is computed.
SortformerFeatureLoader::SortformerFeatureLoader(const SortformerConfig& config, std::span<const float> audio)
    : lc(supported(config).chunkLeftContext * config.subsamplingFactor)
    , rc(config.chunkRightContext * config.subsamplingFactor)
    , chunkLen(config.coreFrames())
    , melFeatures(config.melFeatures)
{
    NeMoMelSpectrogram melSpectrogram;
    NeMoMelSpectrogram::FlatFeatures features = melSpectrogram.computeFlatTransposed(audio, 0.0f);
    featSeq = std::move(features.mel);
    featLength = features.melLength;
    featSeqLength = features.numFrames;
    numChunks = std::max<std::int64_t>((featLength - rc) / chunkLen, 0);
}

std::optional<SortformerFeatureLoader::Chunk> SortformerFeatureLoader::next()
{
    endFeat = std::min(startFeat + chunkLen, featLength);
    // A partial last core ends at featLength, so it is cut only when rc is 0.
    if (startFeat >= endFeat || endFeat + rc > featLength) {
        return std::nullopt;
    }
    const std::int64_t leftOffset = std::min(startFeat, lc);
    const std::int64_t first = startFeat - leftOffset;
    const std::int64_t last = endFeat + rc;
    Chunk chunk;
    chunk.chunkFeatures.assign(featSeq.begin() + first * melFeatures, featSeq.begin() + last * melFeatures);
    // The valid frame count is the slice's length, or fewer when featSeqLength ends before the
    // slice does. With lc 8, startFeat 40, a core of 40 and rc 16, the slice runs from frame 32 to
    // frame 96.
    chunk.chunkLength = std::max<std::int64_t>(std::min(last - first, (featSeqLength - startFeat) + leftOffset), 0);
    chunk.leftOffset = leftOffset;
    chunk.rightOffset = rc;
    startFeat = endFeat;
    return chunk;
}

} // namespace Murmuro

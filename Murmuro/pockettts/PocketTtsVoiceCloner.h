#pragma once

#include "Murmuro/pockettts/PocketTtsVoiceData.h"
#include "Murmuro/shared/AppLogger.h"
#include "Platform/CancellationToken.h"
#include "Platform/ml/Model.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace Murmuro {

// Turns a recording of 1 to 30 seconds into a PocketTTS voice with the Mimi
// encoder ("audio" [1, 1, N] in, "conditioning" [1, frames, width] out),
// keeping at most 250 frames, and saves voices to and loads them from files
// of the voice prompt layout: packed little-endian floats, 1,024 per frame,
// no header. The encoder's width is taken as it comes; only a 1,024-wide
// voice saves and loads back, and synthesis refuses other widths. No state:
// any thread, any number at once. Failures of its own are
// PocketTTSError::processingFailed; encoder and file errors pass through.
struct PocketTtsVoiceCloner {
    PocketTtsVoiceCloner() = delete;

    static constexpr int sampleRate = 24000;
    // Samples per encoder frame; the input is padded to a multiple of it.
    static constexpr int frameSize = 1920;
    static constexpr int maxVoiceFrames = 250;
    static constexpr double minDurationSeconds = 1.0;
    static constexpr double maxDurationSeconds = 30.0;

    // The audio file decoded, mixed to one channel and resampled to 24 kHz,
    // then cloned; a file plainly over 30 s is refused from its declared
    // length, before it is decoded. Any reading or conversion failure, an
    // empty file included, becomes processingFailed("Failed to load audio
    // file: " + its description).
    static PocketTtsVoiceData cloneVoice(const std::filesystem::path& audioFile, const Platform::ml::Model& encoder,
        const Platform::CancellationToken& cancellation = {});
    // `samples`: mono, 24 kHz, all finite.
    static PocketTtsVoiceData cloneVoice(const std::vector<float>& samples, const Platform::ml::Model& encoder,
        const Platform::CancellationToken& cancellation = {});

    // Replaces the file atomically; the frame count is not written.
    static void saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file);
    // 1 to 250 whole frames of finite values; up to three trailing bytes are
    // ignored, and a file too large is refused before it is read.
    static PocketTtsVoiceData loadVoice(const std::filesystem::path& file);

    // Category "PocketTtsVoiceCloner".
    static const AppLogger& logger();

private:
    static std::vector<float> loadAudio(const std::filesystem::path& audioFile);
    // The first frames × embDim values of a [1, frames', embDim] output.
    static std::vector<float> extractConditioning(
        const Platform::ml::MultiArray& conditioning, std::int64_t frames, std::int64_t embDim);
};

} // namespace Murmuro

/*
 * Turns a recording into voice conditioning and stores it. loadAudio refuses recordings clearly
 * over the duration limit, then decodes and resamples them to mono float32 at sampleRate.
 * cloneVoice checks duration and finiteness, pads the samples to whole encoder frames, runs the
 * encoder and keeps at most maxVoiceFrames frames of its conditioning output. saveVoice writes the
 * conditioning as packed floats in one atomic write. loadVoice reads such a file back after
 * checking its size against whole frames and the frame limit.
 */
#include "Murmuro/pockettts/PocketTtsVoiceCloner.h"

#include "Murmuro/pockettts/FiniteFloats.h"
#include "Murmuro/pockettts/PackedFloats.h"
#include "Murmuro/pockettts/PocketTTSError.h"
#include "Murmuro/pockettts/PocketTtsConstants.h"
#include "Murmuro/pockettts/PocketTtsPrediction.h"
#include "Murmuro/shared/AudioConverter.h"
#include "Platform/AtomicFileWriter.h"
#include "Platform/ReadWholeFile.h"
#include "Platform/audio/AudioFile.h"
#include "Platform/text/FixedDecimal.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace Murmuro {

namespace {

// The bytes of one voice frame: embeddingDim floats.
constexpr std::size_t voiceFileFrameBytes = PocketTtsConstants::embeddingDim * sizeof(float);

std::string oneDecimalSeconds(double seconds)
{
    // Rounded to one decimal place for messages.
    return Platform::text::fixedDecimal(seconds, 1);
}

PocketTTSError recordingTooLong(double seconds)
{
    return PocketTTSError::processingFailed("Audio too long for voice cloning: " + oneDecimalSeconds(seconds)
        + "s (maximum " + oneDecimalSeconds(PocketTtsVoiceCloner::maxDurationSeconds) + "s allowed)");
}

// Any failure of `read` becomes "Failed to load audio file: " and its
// description.
template <typename Read> auto readingAudioFile(Read read)
{
    // Any std::exception from read is rethrown as processingFailed, with its message after the
    // prefix.
    try {
        return read();
    } catch (const std::exception& error) {
        throw PocketTTSError::processingFailed(std::string("Failed to load audio file: ") + error.what());
    }
}

// The size of a voice file of `byteCount` bytes in frames; refused unless it
// is 1 to 250 whole frames.
std::size_t voiceFileFrames(std::uintmax_t byteCount)
{
    // Fewer bytes than one float, an empty file included, are refused first; otherwise the float
    // count must be a multiple of embeddingDim.
    if (byteCount < sizeof(float) || (byteCount / sizeof(float)) % PocketTtsConstants::embeddingDim != 0) {
        throw PocketTTSError::processingFailed("Invalid voice file size: " + std::to_string(byteCount)
            + " bytes (not divisible by embedding dim " + std::to_string(PocketTtsConstants::embeddingDim) + ")");
    }
    const std::uintmax_t frames = byteCount / voiceFileFrameBytes;
    // Compared in uintmax_t before narrowing, so a huge file cannot wrap into a small size_t.
    if (frames > static_cast<std::uintmax_t>(PocketTtsVoiceCloner::maxVoiceFrames)) {
        throw PocketTTSError::processingFailed("Voice file too large: " + std::to_string(frames) + " frames (max "
            + std::to_string(PocketTtsVoiceCloner::maxVoiceFrames) + ")");
    }
    return static_cast<std::size_t>(frames);
}

} // namespace

const AppLogger& PocketTtsVoiceCloner::logger()
{
    static const AppLogger instance("PocketTtsVoiceCloner");
    return instance;
}

std::vector<float> PocketTtsVoiceCloner::loadAudio(const std::filesystem::path& audioFile)
{
    // The target format: one channel of float32 at sampleRate.
    const auto format
        = Platform::audio::AudioFormat::make(Platform::audio::CommonFormat::pcmFormatFloat32, sampleRate, 1, false);
    if (!format) {
        throw PocketTTSError::processingFailed("Failed to create target audio format");
    }
    // A recording clearly over the limit is refused before it is decoded,
    // however long it is; one near the limit is decoded and measured exactly
    // after resampling. The margin of one encoder frame covers the
    // resampler's rounding.
    const double fileSeconds = readingAudioFile([&] {
        const Platform::audio::AudioFile file(audioFile);
        // The file's length in frames divided by its sample rate gives seconds without decoding
        // the audio.
        return static_cast<double>(file.length()) / file.processingFormat().sampleRate();
    });
    if (fileSeconds > maxDurationSeconds + static_cast<double>(frameSize) / sampleRate) {
        throw recordingTooLong(fileSeconds);
    }
    return readingAudioFile([&] {
        std::vector<float> samples = AudioConverter(*format, false).resampleAudioFile(audioFile);
        if (samples.empty()) {
            throw PocketTTSError::processingFailed("Audio file contains no samples");
        }
        return samples;
    });
}

PocketTtsVoiceData PocketTtsVoiceCloner::cloneVoice(const std::filesystem::path& audioFile,
    const Platform::ml::Model& encoder, const Platform::CancellationToken& cancellation)
{
    return cloneVoice(loadAudio(audioFile), encoder, cancellation);
}

PocketTtsVoiceData PocketTtsVoiceCloner::cloneVoice(const std::vector<float>& samples,
    const Platform::ml::Model& encoder, const Platform::CancellationToken& cancellation)
{
    // Measured from the resampled sample count, so the exact limit applies here rather than the
    // looser test in loadAudio.
    const double duration = static_cast<double>(samples.size()) / static_cast<double>(sampleRate);
    if (duration < minDurationSeconds) {
        throw PocketTTSError::processingFailed("Audio too short for voice cloning: " + oneDecimalSeconds(duration)
            + "s (minimum " + oneDecimalSeconds(minDurationSeconds) + "s required)");
    }
    if (duration > maxDurationSeconds) {
        throw recordingTooLong(duration);
    }
    // A NaN or infinite value anywhere is refused, naming the index of the first one.
    if (const auto index = FiniteFloats::firstNonFinite(samples)) {
        throw PocketTTSError::processingFailed(
            "Audio for voice cloning holds a value that is not finite at sample " + std::to_string(*index));
    }
    // Rounds up to a whole number of encoder frames: with a frameSize of 4, 10 samples pad to 12,
    // and 12 stay 12.
    const std::size_t padded = (samples.size() + frameSize - 1) / frameSize * frameSize;
    logger().info("Encoding " + std::to_string(padded) + " samples (" + oneDecimalSeconds(duration) + "s)");
    // Zero-filled: the padding is silence.
    Platform::ml::MultiArray audio({ 1, 1, static_cast<std::int64_t>(padded) }, Platform::ml::DataType::float32);
    // Copies the real samples to the start; the rest of the padded array is left as the padding.
    std::memcpy(audio.dataPointer(), samples.data(), samples.size() * sizeof(float));

    const auto outputs = PocketTtsPrediction::run(
        encoder, { { "audio", Platform::ml::FeatureValue::withMultiArray(audio) } }, cancellation);
    const auto conditioning = PocketTtsPrediction::output(*outputs, "conditioning");
    if (!conditioning) {
        throw PocketTTSError::processingFailed("Failed to get conditioning output from encoder");
    }
    const Platform::ml::MultiArray& array = conditioning->multiArrayValue();
    // The output must have rank 3; only the frame count and width are read from its shape.
    if (array.shape().size() != 3) {
        throw PocketTTSError::processingFailed(
            "Encoder conditioning output has the shape " + array.shapeString() + ", expected [1, frames, width]");
    }
    const std::int64_t frames = array.shape()[1];
    const std::int64_t width = array.shape()[2];
    // Longer encodings are cut to their first maxVoiceFrames frames.
    const std::int64_t used = std::min<std::int64_t>(frames, maxVoiceFrames);
    logger().info("Encoded to " + std::to_string(frames) + " frames, using " + std::to_string(used));
    std::vector<float> values = extractConditioning(array, used, width);
    // Catches an output holding fewer values than its shape claims, for which extractConditioning
    // returns a short vector rather than reading past the end.
    if (static_cast<std::int64_t>(values.size()) != used * width) {
        throw PocketTTSError::processingFailed("Conditioning extraction mismatch: got " + std::to_string(values.size())
            + ", expected " + std::to_string(used * width));
    }
    // The frame count goes in with the values so that prefillKVCache can check that they agree.
    return PocketTtsVoiceData(std::move(values), static_cast<int>(used));
}

std::vector<float> PocketTtsVoiceCloner::extractConditioning(
    const Platform::ml::MultiArray& conditioning, std::int64_t frames, std::int64_t embDim)
{
    // Never past the array: an output holding fewer values shows up as a
    // count mismatch.
    const std::int64_t count = std::min(frames * embDim, conditioning.count());
    if (count <= 0) {
        // Zero or negative frames or width, or an empty array, give an empty vector.
        return {};
    }
    std::vector<float> values(static_cast<std::size_t>(count));
    if (conditioning.isDense() && conditioning.dataType() == Platform::ml::DataType::float32) {
        // Dense float32 is copied as one block, taking the first count values.
        std::memcpy(values.data(), conditioning.dataPointer(), values.size() * sizeof(float));
    } else {
        // Row-major, so index i is [0, i / embDim, i % embDim]; float16 is
        // converted element by element.
        for (std::int64_t index = 0; index < count; ++index) {
            values[static_cast<std::size_t>(index)] = static_cast<float>(conditioning.value(index));
        }
    }
    return values;
}

void PocketTtsVoiceCloner::saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file)
{
    // The file holds only the floats, with no header; loadVoice rebuilds the frame count from the
    // file size.
    const std::string bytes = PackedFloats::write(voice.audioPrompt());
    Platform::AtomicFileWriter::write(
        file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // KB is an integer division by 1024, so a file under 1 KB logs 0 KB.
    logger().info("Saved voice to " + file.filename().string() + " (" + std::to_string(bytes.size() / 1024) + " KB)");
}

PocketTtsVoiceData PocketTtsVoiceCloner::loadVoice(const std::filesystem::path& file)
{
    // A file too large for 250 frames is refused before it is read.
    voiceFileFrames(std::filesystem::file_size(file));
    // Checked again on the bytes actually read, since the file may no longer have the size seen
    // above.
    const std::string bytes = Platform::readWholeFile(file);
    const std::size_t frames = voiceFileFrames(bytes.size());
    // The float count, bytes / sizeof(float), is a multiple of embeddingDim, as voiceFileFrames
    // required.
    std::vector<float> values = PackedFloats::read(bytes, bytes.size() / sizeof(float));
    // NaN or infinite values are refused, as they are for recordings.
    if (const auto index = FiniteFloats::firstNonFinite(values)) {
        throw PocketTTSError::processingFailed(
            "Voice file holds a value that is not finite at index " + std::to_string(*index));
    }
    logger().info("Loaded voice from " + file.filename().string() + ": " + std::to_string(frames) + " frames ("
        + std::to_string(bytes.size() / 1024) + " KB)");
    return PocketTtsVoiceData(std::move(values), static_cast<int>(frames));
}

} // namespace Murmuro

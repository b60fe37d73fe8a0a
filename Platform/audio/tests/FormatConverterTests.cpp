/*
 * Tests FormatConverter's two ways of taking input: convert pulls buffers through an InputBlock
 * callback and returns an OutputStatus, while convertWhole takes one buffer with an AfterInput
 * hint and hands results to an OutputBlock. Helpers build planar float buffers and drive a
 * converter until end of stream, so the output can be measured for length, pitch and level with
 * the TestSignals functions and compared across piece and output sizes. Other cases cover flushing
 * the resampler tail at end of stream, what happens after end of stream and after reset, channel
 * mixing, integer scaling and clipping, and the formats and buffers the converter refuses.
 */
#include "Platform/audio/FormatConverter.h"
#include "Platform/audio/testing/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using Platform::audio::AudioFormat;
using Platform::audio::CommonFormat;
using Platform::audio::FormatConverter;
using Platform::audio::PCMBuffer;
using InputStatus = FormatConverter::InputStatus;
using OutputStatus = FormatConverter::OutputStatus;

namespace {

// Float32 in the given rate and channel count, planar unless asked otherwise.
AudioFormat floatFormat(double rate, std::uint32_t channels, bool interleaved = false)
{
    return AudioFormat(CommonFormat::pcmFormatFloat32, rate, channels, interleaved);
}

// The frame count is taken from the first channel, so every channel vector is expected to be as
// long as the first.
PCMBuffer planarBuffer(double rate, const std::vector<std::vector<float>>& channels)
{
    const auto frames = static_cast<std::uint32_t>(channels.front().size());
    PCMBuffer buffer(floatFormat(rate, static_cast<std::uint32_t>(channels.size())), frames);
    buffer.setFrameLength(frames);
    for (std::size_t channel = 0; channel < channels.size(); ++channel) {
        std::copy(channels[channel].begin(), channels[channel].end(), buffer.floatChannelData()[channel]);
    }
    return buffer;
}

// Feeds `source` in pieces of `pieceFrames` (through one reused buffer, as a
// file reader would) and collects channel 0 of the output, converting into
// buffers of `outputFrames` until the end of the stream.
struct StreamRun {
    std::vector<float> samples;
    // Counts calls that returned without error and also caps the loop at 100000, so a converter
    // that never reports endOfStream cannot hang the test.
    int convertCalls = 0;
};

StreamRun convertInPieces(
    FormatConverter& converter, const PCMBuffer& source, std::uint32_t pieceFrames, std::uint32_t outputFrames)
{
    // A single piece buffer is refilled on every request, so each callback hands the converter the
    // same buffer with new contents.
    PCMBuffer piece(source.format(), pieceFrames);
    std::uint32_t offset = 0;
    // The requested frame count is ignored; each call hands out up to pieceFrames of what is left.
    const FormatConverter::InputBlock input = [&](std::uint32_t, InputStatus& status) -> const PCMBuffer* {
        // With 30000 source frames and pieces of 7, the last call gets 30000 - 29995 = 5 frames.
        const std::uint32_t frames = std::min(pieceFrames, source.frameLength() - offset);
        // Once the offset reaches the end, the callback reports endOfStream and returns null
        // without touching the piece.
        if (frames == 0) {
            status = InputStatus::endOfStream;
            return nullptr;
        }
        for (std::uint32_t channel = 0; channel < source.format().channelCount(); ++channel) {
            std::copy_n(source.floatChannelData()[channel] + offset, frames, piece.floatChannelData()[channel]);
        }
        piece.setFrameLength(frames);
        offset += frames;
        status = InputStatus::haveData;
        return &piece;
    };
    StreamRun run;
    PCMBuffer output(converter.outputFormat(), outputFrames);
    OutputStatus status = OutputStatus::haveData;
    // Each call's output is appended even when it holds no frames, until the converter reports
    // endOfStream.
    while (status != OutputStatus::endOfStream && run.convertCalls < 100000) {
        std::optional<Platform::PlatformError> error;
        status = converter.convert(output, error, input);
        // On failure the message comes from the error, when the converter set one.
        EXPECT_NE(status, OutputStatus::error) << (error ? error->what() : "");
        if (status == OutputStatus::error) {
            break;
        }
        // Only channel 0 is collected, which is all the mono outputs here need.
        const float* channel = output.floatChannelData()[0];
        run.samples.insert(run.samples.end(), channel, channel + output.frameLength());
        ++run.convertCalls;
    }
    return run;
}

} // namespace

TEST(FormatConverter, ResamplesAToneKeepingPitchLevelAndLength)
{
    // 48 kHz stereo with a 440 Hz tone at different levels left and right:
    // the mono result is their average.
    const std::size_t frames = 48000;
    const PCMBuffer source = planarBuffer(48000.0,
        { AudioTestSignals::sine(440.0, 48000.0, frames, 0.6f), AudioTestSignals::sine(440.0, 48000.0, frames, 0.2f) });
    // One second of 48 kHz stereo into 16 kHz mono should give 16000 output frames, within 2.
    const auto converter = FormatConverter::make(source.format(), floatFormat(16000.0, 1));
    ASSERT_TRUE(converter);

    const auto result = convertInPieces(*converter, source, 48000, 16000).samples;
    EXPECT_NEAR(static_cast<double>(result.size()), 16000.0, 2.0);
    // middle with keep 0.8 drops 10 % at each end, about 1600 frames here, so the filter's edges
    // do not distort the measurements.
    const auto body = AudioTestSignals::middle(result);
    // The zero-crossing rate must stay within 3 Hz of 440, and the level must be the channel
    // average (0.6 + 0.2) / 2 = 0.4.
    EXPECT_NEAR(AudioTestSignals::zeroCrossingFrequency(body, 16000.0), 440.0, 3.0);
    EXPECT_NEAR(AudioTestSignals::toneLevel(body, 440.0, 16000.0), 0.4, 0.01);
}

TEST(FormatConverter, PiecesAndOutputSizesDoNotChangeTheResult)
{
    const PCMBuffer source = planarBuffer(44100.0, { AudioTestSignals::sine(1000.0, 44100.0, 30000) });
    const auto whole = FormatConverter::make(source.format(), floatFormat(16000.0, 1));
    // One piece and an output buffer of 20000 frames, more than the roughly 30000 × 16000 / 44100
    // ≈ 10884 frames expected, give the reference.
    const auto reference = convertInPieces(*whole, source, 30000, 20000).samples;

    const struct {
        std::uint32_t pieceFrames, outputFrames;
    } layouts[] = { { 1000, 4096 }, { 16384, 1024 }, { 7, 333 }, { 30000, 1 } };
    for (const auto& layout : layouts) {
        // A fresh converter per layout, so no resampler state carries over from the run before.
        const auto converter = FormatConverter::make(source.format(), floatFormat(16000.0, 1));
        const auto run = convertInPieces(*converter, source, layout.pieceFrames, layout.outputFrames);
        ASSERT_EQ(run.samples.size(), reference.size()) << layout.pieceFrames << "/" << layout.outputFrames;
        for (std::size_t index = 0; index < reference.size(); ++index) {
            ASSERT_NEAR(run.samples[index], reference[index], 1e-5) << index;
        }
    }
}

TEST(FormatConverter, EndOfStreamFlushesTheFilterTail)
{
    // A click at the very end of a short stream only comes out of the
    // resampler's latency when the stream is flushed.
    std::vector<float> clickAtEnd(300, 0.0f);
    // A single 1.0 in the last of 300 frames at 48 kHz should give about 100 frames at 16 kHz,
    // with the click in the last five.
    clickAtEnd[299] = 1.0f;
    const PCMBuffer source = planarBuffer(48000.0, { clickAtEnd });
    const auto converter = FormatConverter::make(source.format(), floatFormat(16000.0, 1));

    const auto result = convertInPieces(*converter, source, 300, 4096).samples;
    EXPECT_NEAR(static_cast<double>(result.size()), 100.0, 1.0);
    const float tailPeak = *std::max_element(result.end() - 5, result.end());
    EXPECT_GT(tailPeak, 0.1f);
}

TEST(FormatConverter, AfterEndOfStreamItNeitherAsksForInputNorOutputsUntilReset)
{
    const PCMBuffer source = planarBuffer(16000.0, { { 0.1f, 0.2f, 0.3f } });
    const auto converter = FormatConverter::make(source.format(), floatFormat(8000.0, 1));
    int asked = 0;
    bool given = false;
    // Hands over the source once and then reports endOfStream; asked counts every request.
    const FormatConverter::InputBlock input = [&](std::uint32_t, InputStatus& status) -> const PCMBuffer* {
        ++asked;
        status = given ? InputStatus::endOfStream : InputStatus::haveData;
        given = true;
        return status == InputStatus::haveData ? &source : nullptr;
    };
    PCMBuffer output(converter->outputFormat(), 64);
    std::optional<Platform::PlatformError> error;
    // A single call asks twice, once for the data and once to learn the stream has ended, and then
    // reports endOfStream.
    EXPECT_EQ(converter->convert(output, error, input), OutputStatus::endOfStream);
    EXPECT_EQ(asked, 2);
    // After end of stream a further call asks for nothing and writes zero frames.
    EXPECT_EQ(converter->convert(output, error, input), OutputStatus::endOfStream);
    EXPECT_EQ(output.frameLength(), 0u);
    EXPECT_EQ(asked, 2);

    // After reset the converter asks for input again, so with given cleared it takes the source
    // once more and produces frames.
    converter->reset();
    given = false;
    EXPECT_EQ(converter->convert(output, error, input), OutputStatus::endOfStream);
    EXPECT_EQ(asked, 4);
    EXPECT_GT(output.frameLength(), 0u);
}

TEST(FormatConverter, InputThatIsNotReadyYetEndsTheCallWithInputRanDry)
{
    // 4800 frames are 0.1 s at 48 kHz, which would give 1600 frames at 16 kHz once the stream is
    // flushed.
    const PCMBuffer source = planarBuffer(48000.0, { AudioTestSignals::sine(440.0, 48000.0, 4800) });
    const auto converter = FormatConverter::make(source.format(), floatFormat(16000.0, 1));
    int calls = 0;
    const FormatConverter::InputBlock input = [&](std::uint32_t, InputStatus& status) -> const PCMBuffer* {
        // Data on the first request, then noDataNow; the call returns inputRanDry with more than
        // 1000 but fewer than 1600 frames, since without endOfStream the tail is not flushed.
        status = ++calls == 1 ? InputStatus::haveData : InputStatus::noDataNow;
        return calls == 1 ? &source : nullptr;
    };
    PCMBuffer output(converter->outputFormat(), 4096);
    std::optional<Platform::PlatformError> error;
    EXPECT_EQ(converter->convert(output, error, input), OutputStatus::inputRanDry);
    EXPECT_GT(output.frameLength(), 1000u);
    EXPECT_LT(output.frameLength(), 1600u);
}

TEST(FormatConverter, MapsChannelsAtEqualRates)
{
    // Equal rates leave only channel mapping: stereo to mono averages, so (1 + 0) / 2 = 0.5, (0.5
    // + 0.25) / 2 = 0.375, (-1 - 0.5) / 2 = -0.75.
    const PCMBuffer stereo = planarBuffer(16000.0, { { 1.0f, 0.5f, -1.0f }, { 0.0f, 0.25f, -0.5f } });
    const auto toMono = FormatConverter::make(stereo.format(), floatFormat(16000.0, 1));
    EXPECT_EQ(convertInPieces(*toMono, stereo, 3, 8).samples, (std::vector<float> { 0.5f, 0.375f, -0.75f }));

    const PCMBuffer mono = planarBuffer(16000.0, { { 0.1f, -0.2f } });
    // Mono to interleaved stereo copies each sample into both channels, which appear as L R L R
    // behind one pointer.
    const auto toStereo = FormatConverter::make(mono.format(), floatFormat(16000.0, 2, true));
    PCMBuffer output(toStereo->outputFormat(), 2);
    bool given = false;
    std::optional<Platform::PlatformError> error;
    toStereo->convert(output, error, [&](std::uint32_t, InputStatus& status) -> const PCMBuffer* {
        status = given ? InputStatus::endOfStream : InputStatus::haveData;
        given = true;
        return &mono;
    });
    ASSERT_EQ(output.frameLength(), 2u);
    const float* interleaved = output.floatChannelData()[0];
    EXPECT_EQ(std::vector<float>(interleaved, interleaved + 4), (std::vector<float> { 0.1f, 0.1f, -0.2f, -0.2f }));
}

TEST(FormatConverter, ConvertsIntegerSamplesBothWays)
{
    // 16-bit capture input is scaled by 1/32768 ...
    PCMBuffer capture(AudioFormat(CommonFormat::pcmFormatInt16, 16000.0, 2, true), 2);
    // Two interleaved stereo frames mixed to mono: (16384, 16384) gives (0.5 + 0.5) / 2 = 0.5 and
    // (-32768, 0) gives (-1 + 0) / 2 = -0.5.
    capture.setFrameLength(2);
    const std::int16_t frames[] = { 16384, 16384, -32768, 0 };
    std::copy(std::begin(frames), std::end(frames), capture.int16ChannelData()[0]);
    const auto toFloat = FormatConverter::make(capture.format(), floatFormat(16000.0, 1));
    PCMBuffer floats(toFloat->outputFormat(), 2);
    std::optional<Platform::PlatformError> error;
    bool given = false;
    // Clears given and returns a callback that hands the buffer over once and then reports
    // endOfStream; it holds the buffer by reference, so the buffer must outlive the convert call.
    const auto giveOnce = [&](const PCMBuffer& buffer) {
        given = false;
        return [&](std::uint32_t, InputStatus& status) -> const PCMBuffer* {
            status = given ? InputStatus::endOfStream : InputStatus::haveData;
            given = true;
            return &buffer;
        };
    };
    toFloat->convert(floats, error, giveOnce(capture));
    EXPECT_EQ(floats.floatChannelData()[0][0], 0.5f);
    EXPECT_EQ(floats.floatChannelData()[0][1], -0.5f);

    // ... and float output to 16 bits is rounded and clipped.
    const PCMBuffer loud = planarBuffer(16000.0, { { 0.5f, 2.0f, -2.0f, -0.25f } });
    // Float to 16 bits: 0.5 gives 16384, -0.25 gives -8192, and 2.0 and -2.0 clip to 32767 and
    // -32768.
    const auto toInt
        = FormatConverter::make(loud.format(), AudioFormat(CommonFormat::pcmFormatInt16, 16000.0, 1, false));
    PCMBuffer ints(toInt->outputFormat(), 4);
    toInt->convert(ints, error, giveOnce(loud));
    const std::int16_t* values = ints.int16ChannelData()[0];
    EXPECT_EQ(
        std::vector<std::int16_t>(values, values + 4), (std::vector<std::int16_t> { 16384, 32767, -32768, -8192 }));
}

TEST(FormatConverter, RefusesChannelPairsItCannotMap)
{
    // Three channels to two and two to six are refused, while six to one and one to six are
    // accepted.
    EXPECT_FALSE(FormatConverter::make(floatFormat(48000.0, 3), floatFormat(16000.0, 2)));
    EXPECT_FALSE(FormatConverter::make(floatFormat(48000.0, 2), floatFormat(16000.0, 6)));
    EXPECT_TRUE(FormatConverter::make(floatFormat(48000.0, 6), floatFormat(16000.0, 1)));
    EXPECT_TRUE(FormatConverter::make(floatFormat(48000.0, 1), floatFormat(16000.0, 6)));
}

TEST(FormatConverter, BuffersInTheWrongFormatAreErrors)
{
    const auto converter = FormatConverter::make(floatFormat(48000.0, 1), floatFormat(16000.0, 1));
    // Input at 44100 Hz for a converter made for 48000 Hz must give the error status and an error
    // in the "FormatConverter" domain.
    const PCMBuffer wrongInput = planarBuffer(44100.0, { { 0.1f } });
    PCMBuffer output(converter->outputFormat(), 16);
    std::optional<Platform::PlatformError> error;
    const auto status = converter->convert(output, error, [&](std::uint32_t, InputStatus& inputStatus) {
        inputStatus = InputStatus::haveData;
        return &wrongInput;
    });
    EXPECT_EQ(status, OutputStatus::error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "FormatConverter");

    PCMBuffer wrongOutput(floatFormat(16000.0, 2), 16);
    error.reset();
    // The output buffer has two channels where the converter makes one; an empty input block is
    // passed, so the mismatch is reported without any input being needed.
    EXPECT_EQ(converter->convert(wrongOutput, error, {}), OutputStatus::error);
    EXPECT_TRUE(error);
}

namespace {

// Hands `source` over in whole pieces of `pieceFrames`, each followed by
// noDataNow, and ends the stream with the last piece or, when
// `endWithEmptyPiece`, with an empty one after it. Collects channel 0.
std::vector<float> convertWholePieces(FormatConverter& converter, const PCMBuffer& source, std::uint32_t pieceFrames,
    std::uint32_t outputFrames, bool endWithEmptyPiece)
{
    std::vector<float> samples;
    // Appends channel 0 of each output the converter delivers.
    const FormatConverter::OutputBlock collect = [&](const PCMBuffer& output) {
        const float* channel = output.floatChannelData()[0];
        samples.insert(samples.end(), channel, channel + output.frameLength());
    };
    PCMBuffer output(converter.outputFormat(), outputFrames);
    for (std::uint32_t offset = 0; offset < source.frameLength(); offset += pieceFrames) {
        const std::uint32_t frames = std::min(pieceFrames, source.frameLength() - offset);
        // Each piece is a new buffer of exactly its size, copied from channel 0 only, so the
        // source is expected to be mono.
        PCMBuffer piece(source.format(), frames);
        std::copy_n(source.floatChannelData()[0] + offset, frames, piece.floatChannelData()[0]);
        piece.setFrameLength(frames);
        // Every piece but the last is followed by noDataNow, which keeps the tail for the next
        // piece; the last ends the stream unless an empty piece is to do so.
        const bool last = offset + frames == source.frameLength() && !endWithEmptyPiece;
        const auto error = converter.convertWhole(piece,
            last ? FormatConverter::AfterInput::endOfStream : FormatConverter::AfterInput::noDataNow, output, collect);
        // The message, and so error->what(), is evaluated only when the expectation fails, that is
        // when an error was returned.
        EXPECT_FALSE(error) << error->what();
    }
    if (endWithEmptyPiece) {
        // A zero-capacity buffer with endOfStream adds no samples but flushes the tail.
        const PCMBuffer empty(source.format(), 0);
        EXPECT_FALSE(converter.convertWhole(empty, FormatConverter::AfterInput::endOfStream, output, collect));
    }
    return samples;
}

} // namespace

TEST(FormatConverter, WholePiecesGiveTheSameStreamAsPulledInput)
{
    const PCMBuffer source = planarBuffer(44100.0, { AudioTestSignals::sine(1000.0, 44100.0, 30000) });
    const auto pulled = FormatConverter::make(source.format(), floatFormat(16000.0, 1));
    // The pulled conversion in one piece is the reference that every way of cutting the stream
    // into whole pieces must match.
    const auto reference = convertInPieces(*pulled, source, 30000, 20000).samples;

    const struct {
        std::uint32_t pieceFrames, outputFrames;
        bool endWithEmptyPiece;
    } layouts[]
        = { { 30000, 20000, false }, { 2048, 715, false }, { 2048, 715, true }, { 7, 1, false }, { 16384, 64, true } };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(
            testing::Message() << layout.pieceFrames << "/" << layout.outputFrames << "/" << layout.endWithEmptyPiece);
        const auto converter = FormatConverter::make(source.format(), floatFormat(16000.0, 1));
        const auto samples
            = convertWholePieces(*converter, source, layout.pieceFrames, layout.outputFrames, layout.endWithEmptyPiece);
        // The counts match only if the tail comes out once, at the end, whether the stream ends
        // with the last piece or with an empty one.
        ASSERT_EQ(samples.size(), reference.size()) << "the tail is flushed once, at the end";
        for (std::size_t index = 0; index < reference.size(); ++index) {
            ASSERT_NEAR(samples[index], reference[index], 1e-5) << index;
        }
    }
}

TEST(FormatConverter, AWholePieceFollowedByNoDataNowKeepsTheTailForTheNextPiece)
{
    // The click comes out only once the stream ends: with noDataNow it stays
    // in the resampler's latency, ready to continue the stream.
    std::vector<float> clickAtEnd(300, 0.0f);
    // The same click as in the pulled test, now fed whole with noDataNow and then ended by an
    // empty piece.
    clickAtEnd[299] = 1.0f;
    const PCMBuffer source = planarBuffer(48000.0, { clickAtEnd });
    const auto converter = FormatConverter::make(source.format(), floatFormat(16000.0, 1));
    PCMBuffer output(converter->outputFormat(), 4096);
    std::vector<float> samples;
    const auto collect = [&](const PCMBuffer& converted) {
        samples.insert(
            samples.end(), converted.floatChannelData()[0], converted.floatChannelData()[0] + converted.frameLength());
    };

    EXPECT_FALSE(converter->convertWhole(source, FormatConverter::AfterInput::noDataNow, output, collect));
    // Until the stream ends, fewer than 100 samples come out and none reaches 0.1, because the
    // click is still held in the resampler.
    EXPECT_LT(samples.size(), 100u);
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float sample) { return std::abs(sample) < 0.1f; }));

    const PCMBuffer empty(source.format(), 0);
    // Ending with an empty piece flushes the held samples: about 100 in all, with the click near
    // the end.
    EXPECT_FALSE(converter->convertWhole(empty, FormatConverter::AfterInput::endOfStream, output, collect));
    EXPECT_NEAR(static_cast<double>(samples.size()), 100.0, 1.0);
    EXPECT_GT(*std::max_element(samples.end() - 5, samples.end()), 0.1f);
}

TEST(FormatConverter, WholePieceErrorsAreReturnedAndNothingIsDelivered)
{
    const auto converter = FormatConverter::make(floatFormat(48000.0, 1), floatFormat(16000.0, 1));
    int delivered = 0;
    const auto count = [&](const PCMBuffer&) { ++delivered; };

    const PCMBuffer wrongInput = planarBuffer(44100.0, { AudioTestSignals::sine(440.0, 44100.0, 4410) });
    PCMBuffer output(converter->outputFormat(), 4096);
    // Input at 44100 Hz is refused by a converter made for 48000 Hz, and the error is returned,
    // not thrown.
    const auto wrongFormat = converter->convertWhole(wrongInput, FormatConverter::AfterInput::noDataNow, output, count);
    ASSERT_TRUE(wrongFormat);
    EXPECT_EQ(wrongFormat->domain(), "FormatConverter");

    const PCMBuffer input = planarBuffer(48000.0, { AudioTestSignals::sine(440.0, 48000.0, 4800) });
    // A zero-capacity output buffer gives an error; across both failures the output block is never
    // called.
    PCMBuffer noRoom(converter->outputFormat(), 0);
    EXPECT_TRUE(converter->convertWhole(input, FormatConverter::AfterInput::endOfStream, noRoom, count));
    EXPECT_EQ(delivered, 0);
}

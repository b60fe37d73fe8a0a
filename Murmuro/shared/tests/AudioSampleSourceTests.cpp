/*
 * Tests two sample sources that share the StreamingAudioSampleSource interface: one in memory and
 * one that maps a raw float file. It also tests the factory that converts an audio file into such
 * a raw mono file in the temporary folder. Small helpers build raw files, list a folder, and read
 * a whole source back through copySamples. FactoryTest points TMPDIR at its own scratch folder, so
 * tests can check that conversion, cleanup and every failure leave no stray temporary file. The
 * tests also pin the exact log lines, error kinds and message prefixes the factory produces.
 */
#include "Murmuro/shared/ArrayAudioSampleSource.h"
#include "Murmuro/shared/DiskBackedAudioSampleSource.h"
#include "Murmuro/shared/StreamingAudioError.h"
#include "Murmuro/shared/StreamingAudioSourceFactory.h"
#include "Murmuro/shared/tests/AudioTestSupport.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Platform/PlatformError.h"
#include "Platform/testing/ScratchDirectory.h"
#include "Platform/audio/testing/TestSignals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <regex>
#include <sys/resource.h>

using AudioTestSupport::CapturedLog;
using Murmuro::ArrayAudioSampleSource;
using Murmuro::DiskBackedAudioSampleSource;
using Murmuro::StreamingAudioError;
using Murmuro::StreamingAudioSampleSource;
using Murmuro::StreamingAudioSourceFactory;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

// Each sample equals its own index, so the copy-rule cases below can name expected values as
// source positions.
std::vector<float> ramp(std::size_t count)
{
    std::vector<float> samples(count);
    std::iota(samples.begin(), samples.end(), 0.0f);
    return samples;
}

void writeRaw(const std::filesystem::path& path, const std::vector<float>& samples, std::size_t extraBytes = 0)
{
    std::ofstream file(path, std::ios::binary);
    // Writes the floats in native byte order at 4 bytes each, with no header, which is the layout
    // the disk-backed source reads.
    file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
    // The filler bytes make the file length a non-multiple of 4 when needed: 10 samples plus 3
    // extra bytes give 43 bytes.
    file << std::string(extraBytes, '\x7f');
}

// Lists only the top-level entries; tests use an empty result to show that no temporary file was
// left behind.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

std::vector<float> allSamples(const StreamingAudioSampleSource& source)
{
    std::vector<float> samples(static_cast<std::size_t>(source.sampleCount()));
    // Reading from offset 0 for the full count also exercises the same copy path that the
    // copy-rule test checks.
    source.copySamples(samples.data(), 0, source.sampleCount());
    return samples;
}

// Points TMPDIR at a private folder for the test's lifetime, so the factory's
// temporary files can be counted.
class FactoryTest : public testing::Test {
protected:
    // The constructor runs before any test body calls the factory, so every temporary file the
    // factory makes lands in the scratch folder.
    FactoryTest() { environment.set("TMPDIR", temporary.path().string()); }

    // Expects a processingFailed whose message starts with `prefix`, and
    // returns that message.
    std::string expectFailure(const std::filesystem::path& url, int rate, const std::string& prefix)
    {
        try {
            factory.makeDiskBackedSource(url, rate);
            // ADD_FAILURE is used instead of FAIL because FAIL returns without a value, which a
            // function returning std::string cannot do.
            ADD_FAILURE() << "no error";
        } catch (const StreamingAudioError& error) {
            EXPECT_EQ(error.kind(), StreamingAudioError::Kind::processingFailed);
            EXPECT_THAT(error.message(), StartsWith(prefix));
            // The full description is always the fixed "Processing failed: " prefix followed by
            // the message.
            EXPECT_EQ(error.what(), "Processing failed: " + error.message());
            return error.message();
        }
        // This is reached only when nothing was thrown; callers' substring checks on the empty
        // string then fail as well.
        return "";
    }

    const ScratchDirectory temporary;
    const ScratchDirectory inputs;
    const StreamingAudioSourceFactory factory;
    // Members are destroyed in reverse order, so TMPDIR is restored before the scratch folders are
    // deleted.
    Murmuro::testing::ScopedEnvironment environment;
};

} // namespace

TEST(AudioSampleSources, BothKindsFollowTheSameCopyRule)
{
    const ScratchDirectory folder;
    writeRaw(folder / "ten.raw", ramp(10));
    const ArrayAudioSampleSource inMemory(ramp(10));
    const DiskBackedAudioSampleSource onDisk(folder / "ten.raw");

    // The destination is pre-filled with -1, so any slot the copy leaves alone stays visible. A
    // count of 0 or a negative count copies nothing. An offset of -5 with count 3 still copies
    // samples 0, 1 and 2, so a negative offset starts at 0 and keeps the full count. An offset of
    // 8 with count 5 copies only 8 and 9. An offset at the end copies nothing.
    const struct {
        std::int64_t offset, count;
        std::vector<float> expected;
    } cases[] = {
        { 0, 0, { -1, -1, -1, -1, -1 } },
        { 2, -3, { -1, -1, -1, -1, -1 } },
        { -5, 3, { 0, 1, 2, -1, -1 } },
        { 8, 5, { 8, 9, -1, -1, -1 } },
        { 10, 5, { -1, -1, -1, -1, -1 } },
        { 3, 5, { 3, 4, 5, 6, 7 } },
    };
    // Both sources are checked through the base pointer, so they must follow one contract for the
    // same calls.
    for (const StreamingAudioSampleSource* source : { static_cast<const StreamingAudioSampleSource*>(&inMemory),
             static_cast<const StreamingAudioSampleSource*>(&onDisk) }) {
        EXPECT_EQ(source->sampleCount(), 10);
        for (const auto& entry : cases) {
            std::vector<float> destination(5, -1.0f);
            source->copySamples(destination.data(), entry.offset, entry.count);
            EXPECT_EQ(destination, entry.expected) << entry.offset << "," << entry.count;
        }
    }
}

TEST(AudioSampleSources, DiskBackedSourceDropsAPartialSampleAndSharesItsMapping)
{
    const ScratchDirectory folder;
    const auto path = folder / "partial.raw";
    // This gives 43 bytes. The three trailing bytes do not form a whole float, so the count stays
    // at 10.
    writeRaw(path, ramp(10), 3);
    const DiskBackedAudioSampleSource source(path);
    EXPECT_EQ(source.sampleCount(), 10);
    EXPECT_EQ(source.fileURL(), path);

    // The copy shares the original's mapping. Cleanup removes the file, yet the copy still reads
    // all ten samples, and calling cleanup on the copy afterwards must not fail.
    const DiskBackedAudioSampleSource copy = source;
    source.cleanup();
    EXPECT_FALSE(std::filesystem::exists(path));
    // The mapping outlives the file; a second cleanup is harmless.
    EXPECT_EQ(allSamples(copy), ramp(10));
    copy.cleanup();
}

TEST(AudioSampleSources, DiskBackedSourceOfAMissingFileThrows)
{
    const ScratchDirectory folder;
    // A missing file fails at construction with the platform error type, not with
    // StreamingAudioError.
    EXPECT_THROW(DiskBackedAudioSampleSource(folder / "missing.raw"), Platform::PlatformError);
}

TEST_F(FactoryTest, ConvertsAFileToRawMonoFloatsInTheTemporaryFolder)
{
    // 88200 frames at 44100 Hz is 2 s, so at 16000 Hz about 32000 output samples are expected. The
    // ±2 tolerance allows for resampler edge effects.
    const std::size_t frames = 88200; // several input pieces
    AudioTestSupport::writeWav(inputs / "tone.wav", 44100.0,
        { AudioTestSignals::sine(440.0, 44100.0, frames, 0.6f), AudioTestSignals::sine(440.0, 44100.0, frames, 0.2f) });
    const CapturedLog log;

    const auto result = factory.makeDiskBackedSource(inputs / "tone.wav", 16000);
    const auto& source = result.source;
    EXPECT_GE(result.loadDuration, 0.0);
    EXPECT_NEAR(static_cast<double>(source.sampleCount()), 32000.0, 2.0);
    EXPECT_EQ(source.fileURL().parent_path(), temporary.path());
    // The file name is the fixed prefix plus an uppercase UUID with the .raw extension.
    EXPECT_TRUE(std::regex_match(source.fileURL().filename().string(),
        std::regex("murmuro-streaming-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.raw")));
    // The file size is exactly 4 bytes per sample, so the file holds no header or padding.
    EXPECT_EQ(std::filesystem::file_size(source.fileURL()), static_cast<std::uintmax_t>(source.sampleCount()) * 4);

    const auto body = AudioTestSignals::middle(allSamples(source));
    EXPECT_NEAR(AudioTestSignals::zeroCrossingFrequency(body, 16000.0), 440.0, 3.0);
    // The two channels carry the same tone at 0.6 and 0.2, and the mono result of 0.4 is their
    // average.
    EXPECT_NEAR(AudioTestSignals::toneLevel(body, 440.0, 16000.0), 0.4, 0.01);

    const std::string count = std::to_string(source.sampleCount());
    // ElementsAre requires exactly these three debug lines, in this order.
    EXPECT_THAT(log.debugLines,
        ElementsAre("StreamingAudioSourceFactory: Streaming conversion 44100.0Hz×2ch → 16000.0Hz×1ch",
            "StreamingAudioSourceFactory: Streaming audio temp file size=" + std::to_string(source.sampleCount() * 4)
                + " bytes",
            "StreamingAudioSourceFactory: Streaming audio total samples=" + count));
    EXPECT_TRUE(log.otherLines.empty());

    // Cleanup deletes the temporary file, leaving the scratch folder empty.
    source.cleanup();
    EXPECT_TRUE(filesIn(temporary.path()).empty());
}

TEST_F(FactoryTest, OutputLengthFollowsTheRateRatio)
{
    const struct {
        double inputRate;
        int targetRate;
        std::size_t frames;
        double expected;
    } cases[] = {
        { 8000.0, 16000, 20000, 40000.0 },
        { 16000.0, 500, 40000, 1250.0 },
        { 16000.0, 16000, 20000, 20000.0 },
    };
    // Each case is 2.5 s of input. 20000 frames at 8 kHz become 40000 samples at 16 kHz, and 40000
    // frames at 16 kHz become 1250 samples at 500 Hz. Equal rates keep the length unchanged.
    for (const auto& entry : cases) {
        AudioTestSupport::writeWav(
            inputs / "in.wav", entry.inputRate, { AudioTestSignals::sine(100.0, entry.inputRate, entry.frames) });
        const auto result = factory.makeDiskBackedSource(inputs / "in.wav", entry.targetRate);
        EXPECT_NEAR(static_cast<double>(result.source.sampleCount()), entry.expected, 2.0) << entry.targetRate;
        // Each iteration cleans up, so one case's temporary file does not remain when the next
        // runs.
        result.source.cleanup();
    }
}

TEST_F(FactoryTest, AnEmptyFileGivesAnEmptySource)
{
    // This writes one channel with no frames.
    AudioTestSupport::writeWav(inputs / "empty.wav", 44100.0, { {} });
    const auto result = factory.makeDiskBackedSource(inputs / "empty.wav", 16000);
    EXPECT_EQ(result.source.sampleCount(), 0);
    EXPECT_EQ(std::filesystem::file_size(result.source.fileURL()), 0u);
    std::vector<float> untouched { -1.0f };
    // Asking for one sample from an empty source must leave the destination untouched.
    result.source.copySamples(untouched.data(), 0, 1);
    EXPECT_EQ(untouched[0], -1.0f);
    result.source.cleanup();
}

TEST_F(FactoryTest, AFileThatCannotBeOpenedIsReportedAndLogged)
{
    // Stderr is captured because the failure must also be logged at error level under the
    // factory's category, with the same message.
    testing::internal::CaptureStderr();
    const std::string message
        = expectFailure(inputs / "missing.wav", 16000, "Streaming audio source creation failed: ");
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_THAT(message, HasSubstr("missing.wav"));
    EXPECT_THAT(console, HasSubstr("[ERROR] [Murmuro.StreamingAudioSourceFactory] " + message + "\n"));
    EXPECT_TRUE(filesIn(temporary.path()).empty());
}

// A rate of 0 or below cannot describe an output format, so conversion fails when the converter is
// created. The temporary folder is still empty afterwards.
TEST_F(FactoryTest, ARateWithoutAFormatIsAnUnsupportedFormat)
{
    AudioTestSupport::writeWav(inputs / "in.wav", 16000.0, { { 0.1f } });
    for (const int rate : { 0, -16000 }) {
        const std::string message = expectFailure(inputs / "in.wav", rate, "Unsupported audio format ");
        EXPECT_THAT(message, testing::EndsWith("; failed to create converter"));
    }
    EXPECT_TRUE(filesIn(temporary.path()).empty());
}

TEST_F(FactoryTest, AnUnusableTemporaryFolderIsReportedWithThePath)
{
    AudioTestSupport::writeWav(inputs / "in.wav", 16000.0, { { 0.1f } });
    const auto missingFolder = temporary / "gone";
    // A folder that does not exist makes creating the temporary file fail. The message then
    // carries the full attempted path, from the folder through the file name prefix to .raw.
    environment.set("TMPDIR", missingFolder.string());
    const std::string message = expectFailure(inputs / "in.wav", 16000,
        "Failed to create temporary audio buffer at " + missingFolder.string() + "/murmuro-streaming-");
    EXPECT_THAT(message, testing::EndsWith(".raw"));
}

// A write that fails halfway (the file-size limit stands in for a full disk)
// must not leave the partly written temporary file behind.
TEST_F(FactoryTest, AFailedWriteRemovesThePartialFile)
{
    // 160000 frames become 160000 floats, or 640000 bytes, far above the 100000-byte limit set
    // below, so the write fails partway.
    AudioTestSupport::writeWav(inputs / "long.wav", 16000.0, { AudioTestSignals::sine(440.0, 16000.0, 160000) });

    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    testing::internal::CaptureStderr();
    const std::string message = expectFailure(inputs / "long.wav", 16000, "Streaming audio source creation failed: ");
    const std::string console = testing::internal::GetCapturedStderr();

    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    // The log must show both the conversion-stage failure and the final error message.
    EXPECT_THAT(
        console, HasSubstr("[Murmuro.StreamingAudioSourceFactory] Streaming conversion failed before file mapping: "));
    EXPECT_THAT(console, HasSubstr("[Murmuro.StreamingAudioSourceFactory] " + message + "\n"));
    EXPECT_TRUE(filesIn(temporary.path()).empty());
}

TEST(StreamingAudioError, DescriptionPrefixesTheMessage)
{
    const auto error = StreamingAudioError::processingFailed("Missing channel data during conversion");
    EXPECT_STREQ(error.what(), "Processing failed: Missing channel data during conversion");
    // localizedDescription returns the same text as what().
    EXPECT_EQ(error.localizedDescription(), error.what());
    EXPECT_EQ(error.message(), "Missing channel data during conversion");
}

#include "Murmuro/asr/AsrManager.h"
#include "Murmuro/testing/ScopedEnvironment.h"
#include "Murmuro/testing/TransducerTestModels.h"
#include "Platform/Uuid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace Murmuro;
using Murmuro::testing::TransducerTestModels;

namespace {

namespace fs = std::filesystem;
using Planted = TransducerTestModels::PlantedToken;

constexpr double kFrame = 0.08;

// One token every 0.5 s from 0.25 s on, each filling the frame that holds
// its moment, with ids counting up from 100.
std::vector<Planted> tokensEveryHalfSecond(double untilSeconds)
{
    std::vector<Planted> tokens;
    for (int j = 0; 0.25 + 0.5 * j <= untilSeconds; ++j) {
        const auto frame = static_cast<std::int64_t>(std::floor((0.25 + 0.5 * j) * 12.5));
        tokens.push_back({ frame, 100 + j });
    }
    return tokens;
}

// What the recogniser reports for tokens stamped at `frames`: each token ends
// where the next one starts, the last one frame after its start.
std::vector<TokenTiming> expectedTimings(const std::vector<Planted>& tokens, const std::vector<std::int64_t>& frames)
{
    std::vector<TokenTiming> timings;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const double start = static_cast<double>(frames[i]) * kFrame;
        const double end = i + 1 < tokens.size() ? std::max(start + kFrame, static_cast<double>(frames[i + 1]) * kFrame)
                                                 : start + kFrame;
        timings.push_back({ " w" + std::to_string(tokens[i].tokenId), tokens[i].tokenId, start, end,
            TransducerTestModels::tokenProbability });
    }
    return timings;
}

std::string expectedText(const std::vector<Planted>& tokens)
{
    std::string text;
    for (const Planted& token : tokens) {
        text += (text.empty() ? "w" : " w") + std::to_string(token.tokenId);
    }
    return text;
}

// Generated TorchScript models, written and loaded once for the suite.
class EndToEndTranscriptionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { models = new AsrModels(TransducerTestModels::torchScript(modelFolder())); }

    static void TearDownTestSuite()
    {
        delete models;
        models = nullptr;
        fs::remove_all(modelFolder());
    }

    static const fs::path& modelFolder()
    {
        static const fs::path folder
            = fs::temp_directory_path() / ("murmuro-e2e-models-" + Platform::Uuid::random().uuidString());
        return folder;
    }

    EndToEndTranscriptionTest()
    {
        fs::create_directories(workFolder);
        environment.set("TMPDIR", workFolder.string());
        manager.initialize(*models);
    }

    ~EndToEndTranscriptionTest() override { fs::remove_all(workFolder); }

    int temporaryFileCount() const
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(workFolder)) {
            count += entry.path().filename().string().starts_with("murmuro-streaming-") ? 1 : 0;
        }
        return count;
    }

    static inline AsrModels* models = nullptr;
    const fs::path workFolder = fs::temp_directory_path() / ("murmuro-e2e-" + Platform::Uuid::random().uuidString());
    Murmuro::testing::ScopedEnvironment environment;
    AsrManager manager;
};

} // namespace

TEST_F(EndToEndTranscriptionTest, SixtySecondsMergeIntoEveryTokenOnceInTimeOrder)
{
    const std::vector<Planted> tokens = tokensEveryHalfSecond(58.75);
    ASSERT_EQ(tokens.size(), 118u);
    const std::vector<float> samples = TransducerTestModels::levelCodedAudio(960000, tokens);
    // Chunk 0 stamps its own frames. Later chunks read one frame of left
    // context but offset their stamps by their nominal start, so their tokens
    // come out one frame later; the merge keeps chunk 0's records up to frame
    // 184, the last it can emit.
    std::vector<std::int64_t> frames;
    for (const Planted& token : tokens) {
        frames.push_back(token.frame <= 184 ? token.frame : token.frame + 1);
    }
    const ProgressEmitter::Stream progress = manager.transcriptionProgressStream();

    const ASRResult result = manager.transcribe(samples, AudioSource::microphone);

    EXPECT_EQ(result.text, expectedText(tokens));
    ASSERT_TRUE(result.tokenTimings);
    EXPECT_EQ(*result.tokenTimings, expectedTimings(tokens, frames));
    float confidenceSum = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        confidenceSum += TransducerTestModels::tokenProbability;
    }
    EXPECT_EQ(result.confidence, confidenceSum / static_cast<float>(tokens.size()));
    EXPECT_DOUBLE_EQ(result.duration, 60.0);

    std::vector<double> values;
    while (const auto value = progress.tryNext()) {
        values.push_back(*value);
    }
    EXPECT_EQ(values,
        (std::vector<double> { 0.0, 238080.0 / 960000, 444160.0 / 960000, 650240.0 / 960000, 856320.0 / 960000, 1.0 }));
    EXPECT_TRUE(progress.isTerminated());

    // The same recording as a file takes the disk-backed road to the same result.
    const fs::path file = workFolder / "sixty-seconds.wav";
    TransducerTestModels::writeWavFile(file, samples);
    const ASRResult fromFile = manager.transcribe(file, AudioSource::microphone);
    EXPECT_EQ(fromFile.text, result.text);
    EXPECT_EQ(fromFile.tokenTimings, result.tokenTimings);
    EXPECT_EQ(fromFile.confidence, result.confidence);
    EXPECT_EQ(fromFile.duration, result.duration);
    EXPECT_EQ(temporaryFileCount(), 0);
}

TEST_F(EndToEndTranscriptionTest, OneWindowAndTheFirstChunkedLength)
{
    const struct {
        std::int64_t samples;
        std::vector<Planted> tokens;
        bool reportsProgress;
    } cases[] = {
        { 16000, { { 2, 7 }, { 9, 8 } }, false },
        { 240000, { { 0, 7 }, { 100, 8 }, { 186, 9 } }, false },
        { 240001, { { 0, 7 }, { 100, 8 }, { 165, 9 }, { 175, 10 } }, true },
        // The only token in the chunks' overlap is seen by both; it is kept once.
        { 240001, { { 0, 7 }, { 100, 8 }, { 170, 9 } }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        const ProgressEmitter::Stream progress = manager.transcriptionProgressStream();
        const ASRResult result
            = manager.transcribe(TransducerTestModels::levelCodedAudio(c.samples, c.tokens), AudioSource::system);

        EXPECT_EQ(result.text, expectedText(c.tokens));
        std::vector<std::int64_t> frames;
        for (const Planted& token : c.tokens) {
            frames.push_back(c.reportsProgress && token.frame > 184 ? token.frame + 1 : token.frame);
        }
        EXPECT_EQ(result.tokenTimings, expectedTimings(c.tokens, frames));
        EXPECT_EQ(progress.isTerminated(), c.reportsProgress);
    }
}

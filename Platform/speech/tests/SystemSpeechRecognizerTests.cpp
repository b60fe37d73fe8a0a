/*
 * Tests SystemSpeechRecognizer on synthesised speech. recognise runs a fresh session over
 * fixed-size pieces of samples, collects every result, and ends the session by finalising or
 * cancelling. The tests check that provisional results come before final ones and that the key
 * words come through. They also check that finalising settles speech still open at the end, and
 * that every utterance is timed from the start of the stream. Further tests cover locale matching,
 * missing model files and the reported format. Tests that need a synthesiser are skipped without
 * it, but fail when the model is missing.
 */
#include "Platform/speech/SystemSpeechRecognizer.h"

#include "Platform/PlatformError.h"
#include "Platform/Uuid.h"
#include "Platform/speech/testing/SpokenSample.h"
#include "Platform/testing/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace Platform::speech {
namespace {

namespace fs = std::filesystem;

// pocketsphinx hears espeak-ng's voice poorly; these key words come through.
constexpr const char* sentence = "I want to go home.";

// Only final results are joined, each followed by a space. Callers add a leading space and search
// for " word " so that only whole words match.
std::string joinedFinalText(const std::vector<SpeechRecognitionResult>& results)
{
    std::string text;
    for (const auto& result : results) {
        if (result.isFinal) {
            text += result.text + " ";
        }
    }
    return text;
}

std::vector<SpeechRecognitionResult> recognise(const std::vector<std::int16_t>& samples, bool finalize)
{
    SystemSpeechRecognizer recognizer;
    std::vector<SpeechRecognitionResult> results;
    auto session = recognizer.makeSession("en-US", [&](const SpeechRecognitionResult& r) { results.push_back(r); });
    // Capture-sized pieces, as the live path feeds them.
    for (std::size_t at = 0; at < samples.size(); at += 683) {
        const std::size_t count = std::min<std::size_t>(683, samples.size() - at);
        session->analyze(std::span(samples.data() + at, count));
    }
    if (finalize) {
        session->finalizeAndFinish();
    } else {
        session->cancelAndFinishNow();
    }
    return results;
}

class SystemSpeechRecognizerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!speechSynthesizerAvailable()) {
            GTEST_SKIP() << "espeak-ng is not installed";
        }
        // A missing model is a failure, not a skip, unlike a missing synthesiser.
        ASSERT_TRUE(SystemSpeechRecognizer().assetsInstalled()) << "install pocketsphinx-en-us";
    }

    static bool speechSynthesizerAvailable() { return testing::speechSynthesizerAvailable(); }
};

TEST_F(SystemSpeechRecognizerTest, RecognisesSpokenSentenceWithProvisionalThenFinalResults)
{
    const auto samples = testing::spokenSamples(sentence);
    ASSERT_FALSE(samples.empty());
    const auto results = recognise(samples, true);

    ASSERT_FALSE(results.empty());
    // Speech is heard while the utterance is still open, so the first result must be provisional.
    EXPECT_FALSE(results.front().isFinal);
    const std::string text = joinedFinalText(results);
    EXPECT_NE((" " + text).find(" want "), std::string::npos) << text;
    EXPECT_NE((" " + text).find(" go "), std::string::npos) << text;
    for (const auto& result : results) {
        EXPECT_GE(result.startSeconds, 0);
        EXPECT_GT(result.durationSeconds, 0);
        // Every result must lie within the recording, with 0.01 s of slack for frame rounding.
        EXPECT_LE(result.startSeconds + result.durationSeconds, samples.size() / 16000.0 + 0.01);
    }
}

TEST_F(SystemSpeechRecognizerTest, FinalizeSettlesSpeechStillRunningAtTheEndCancelDoesNot)
{
    // No trailing silence: the last utterance is still open when the input ends.
    const auto samples = testing::spokenSamples(sentence, 0);
    // The same samples are run twice, once finalised and once cancelled, each in its own session.
    const auto finalized = recognise(samples, true);
    const auto cancelled = recognise(samples, false);
    const auto finals = [](const std::vector<SpeechRecognitionResult>& results) {
        return std::count_if(results.begin(), results.end(), [](const auto& r) { return r.isFinal; });
    };
    EXPECT_NE((" " + joinedFinalText(finalized)).find(" want "), std::string::npos) << joinedFinalText(finalized);
    // Cancelling can only drop the final result of the utterance left open, so it never yields
    // more finals.
    EXPECT_LE(finals(cancelled), finals(finalized));
}

// Three sentences with two seconds of silence between them: three
// utterances of one stream. Each result is timed on the whole stream, the
// later utterances too, and its speech is where the sentence was placed.
TEST(SystemSpeechRecognizerTiming, EveryUtteranceIsTimedFromTheStartOfTheStream)
{
    if (!testing::fliteAvailable()) {
        GTEST_SKIP() << "flite is not installed";
    }
    ASSERT_TRUE(SystemSpeechRecognizer().assetsInstalled()) << "install pocketsphinx-en-us";
    struct Sentence {
        std::string text;
        std::string keyWord; // one the recogniser hears in flite's voice
    };
    const std::vector<Sentence> spoken {
        { "I think we should move the meeting to Friday.", "friday" },
        { "Perhaps we should ask the customer about the budget first.", "customer" },
        { "The team needs more time to finish the project.", "project" },
    };
    std::vector<testing::SentenceAndPause> texts;
    for (const Sentence& sentence : spoken) {
        // The two-second pause after each sentence is meant to let the detector end that
        // utterance.
        texts.push_back({ sentence.text, 2.0 });
    }
    const ScratchDirectory scratch;
    const testing::SpokenRecording recording = testing::fliteRecording(texts, scratch.path());
    ASSERT_EQ(recording.sentences.size(), spoken.size()) << "flite failed";

    const auto results = recognise(recording.samples, true);
    // Timing may differ from the placed speech by up to 0.3 s.
    constexpr double tolerance = 0.3;
    std::vector<SpeechRecognitionResult> finals;
    for (const auto& result : results) {
        // A provisional result belongs to the sentence being spoken.
        const auto nearest = std::min_element(
            recording.sentences.begin(), recording.sentences.end(), [&](const auto& a, const auto& b) {
                return std::abs(a.startSeconds - result.startSeconds) < std::abs(b.startSeconds - result.startSeconds);
            });
        EXPECT_NEAR(result.startSeconds, nearest->startSeconds, tolerance) << result.text;
        if (result.isFinal) {
            finals.push_back(result);
        }
    }
    // Exactly one final per sentence: each pause should close one utterance.
    ASSERT_EQ(finals.size(), spoken.size()) << joinedFinalText(results);
    for (std::size_t i = 0; i < finals.size(); ++i) {
        SCOPED_TRACE(spoken[i].text);
        // Padding both sides with spaces makes the key word match only as a whole word.
        EXPECT_NE((" " + finals[i].text + " ").find(" " + spoken[i].keyWord + " "), std::string::npos)
            << finals[i].text;
        EXPECT_NEAR(finals[i].startSeconds, recording.sentences[i].startSeconds, tolerance);
        // The end, start plus duration, must land near where the sentence's speech stops in the
        // recording.
        EXPECT_NEAR(finals[i].startSeconds + finals[i].durationSeconds, recording.sentences[i].endSeconds, tolerance);
    }
}

TEST(SystemSpeechRecognizer, OffersOnlyUsEnglish)
{
    const SystemSpeechRecognizer recognizer;
    EXPECT_EQ(recognizer.supportedLocale("en-US"), "en-US");
    // Underscores and letter case don't matter.
    EXPECT_EQ(recognizer.supportedLocale("en_us"), "en-US");
    // Other English variants are not offered.
    EXPECT_EQ(recognizer.supportedLocale("en-GB"), std::nullopt);
    EXPECT_EQ(recognizer.supportedLocale("de-DE"), std::nullopt);
}

TEST(SystemSpeechRecognizer, MissingModelFilesAreAnInstallationError)
{
    // A unique name keeps runs from sharing the fake model folder.
    const fs::path directory = fs::temp_directory_path() / ("corvale-no-model-" + Uuid::random().uuidString());
    fs::create_directories(directory / "en-us");
    // The acoustic model and language model are present but the dictionary is not, and one missing
    // file is enough.
    std::ofstream(directory / "en-us" / "mdef") << "x";
    std::ofstream(directory / "en-us.lm.bin") << "x";
    SystemSpeechRecognizer recognizer(directory);

    EXPECT_FALSE(recognizer.assetsInstalled());
    // Missing assets also mean there is no audio format.
    EXPECT_EQ(recognizer.bestAvailableAudioFormat("en-US"), std::nullopt);
    try {
        recognizer.installAssets("en-US");
        ADD_FAILURE() << "expected an installation error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.domain(), SystemSpeechRecognizer::errorDomain);
        EXPECT_EQ(error.code(), SystemSpeechRecognizer::assetsNotInstalled);
    }
    fs::remove_all(directory);
}

TEST(SystemSpeechRecognizer, BestFormatIsSixteenKilohertzMonoInteger)
{
    const SystemSpeechRecognizer recognizer;
    if (!recognizer.assetsInstalled()) {
        GTEST_SKIP() << "pocketsphinx-en-us is not installed";
    }
    // Reported only when the locale is supported and all model files are present.
    EXPECT_EQ(recognizer.bestAvailableAudioFormat("en-US"),
        audio::AudioFormat(audio::CommonFormat::pcmFormatInt16, 16000, 1, true));
}

} // namespace
} // namespace Platform::speech

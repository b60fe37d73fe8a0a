/*
 * Tests how the application's way out decides whether to ask before exiting and what it records
 * when something is lost. QuitQuestion's pure functions are checked first: whether a question is
 * asked for a source and stake, the loss event codes, and the title and message text. The fixture
 * then drives AppQuit over a coordinator holding a paused three-turn workday. Failing keychain
 * writes leave turns unsaved, and a transcription service whose model has stopped leaves audio
 * untranscribed. A user request checkpoints first and then either exits or asks through a callback
 * that the test answers later; finalCheckpoint is the last save once the loop ends.
 */
#include "Corvale/shell/AppQuit.h"

#include "Corvale/capture/MurmuroTranscriptionService.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelLoadFailure.h"

#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"

#include <gtest/gtest.h>

#include <optional>

namespace app_quit_tests {

using Corvale::AppCoordinator;
using Corvale::AppCoordinatorTestAccess;
using Corvale::AppQuit;
using Corvale::QuitQuestion;
using Corvale::WorkdayState;
using Corvale::coordinator_testing::CoordinatorEnvironment;
using Corvale::testing::eventually;
using Corvale::testing::settle;
using Platform::keychain::KeychainError;

TEST(QuitQuestion, IsAskedOnlyWhereSomeoneCanAnswerAndSomethingWouldBeLost)
{
    using namespace std::chrono_literals;
    // Loss events come from the stake alone, so the last signal row lists losses though nothing is
    // asked. In the codes 400 ms becomes 1, and 61,500 ms becomes 62.
    const struct {
        QuitQuestion::Source source;
        QuitQuestion::AtStake atStake;
        bool asked;
        QStringList lossEvents;
    } rows[] = {
        { QuitQuestion::Source::user, {}, false, {} },
        { QuitQuestion::Source::user, { .unsavedTurnCount = 1 }, true, { "quit_unsaved_turns_lost_1" } },
        { QuitQuestion::Source::user, { .untranscribedAudio = 400ms }, true, { "quit_untranscribed_audio_lost_1" } },
        { QuitQuestion::Source::signal, {}, false, {} },
        { QuitQuestion::Source::signal, { .unsavedTurnCount = 12, .untranscribedAudio = 61'500ms }, false,
            { "quit_unsaved_turns_lost_12", "quit_untranscribed_audio_lost_62" } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(row.source) << " " << row.atStake.unsavedTurnCount << " "
                                          << row.atStake.untranscribedAudio.count());
        EXPECT_EQ(QuitQuestion::isAsked(row.source, row.atStake), row.asked);
        // lossEvents returns a vector, which is turned into a QStringList so the whole list
        // compares in one expectation.
        const std::vector<QString> events = QuitQuestion::lossEvents(row.atStake);
        EXPECT_EQ(QStringList(events.begin(), events.end()), row.lossEvents);
    }
}

TEST(QuitQuestion, SaysHowManyTurnsAndHowLongAStretchOfAudioWouldBeLost)
{
    using namespace std::chrono_literals;
    // The message gives the audio in whole minutes and seconds: 97,400 ms reads as 1 分 37 秒 and
    // 12,600 ms as 13 秒. With both turns and audio at stake, the title is the one used for unsaved
    // turns.
    const struct {
        QuitQuestion::AtStake atStake;
        const char* title;
        const char* message;
    } rows[] = {
        { { .unsavedTurnCount = 3 }, "有转写内容尚未保存",
            "有 3 段转写未能加密保存到这台电脑，目前只在内存中。现在退出，这些转写会丢失。\n\n"
            "选择“取消”，Corvale会继续运行并保留这些转写；实时转写页面会说明保存失败的原因。" },
        { { .untranscribedAudio = 97'400ms }, "有录音尚未转写",
            "有 1 分 37 秒录音还没有转写：内置语音模型停止运行后，这段录音保留在内存中，等模型重新加载后再转写。"
            "现在退出，这段录音会丢失。\n\n"
            "选择“取消”，Corvale会继续运行并保留这段录音；继续录音或开始复盘时会先转写它。" },
        { { .unsavedTurnCount = 2, .untranscribedAudio = 12'600ms }, "有转写内容尚未保存",
            "有 2 段转写未能加密保存到这台电脑，目前只在内存中；还有 13 秒录音还没有转写。现在退出，这些内容都会丢失。"
            "\n\n选择“取消”，Corvale会继续运行并保留它们；实时转写页面会说明原因。" },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QuitQuestion::title(row.atStake), QString::fromUtf8(row.title));
        EXPECT_EQ(QuitQuestion::message(row.atStake), QString::fromUtf8(row.message));
    }
}

// A paused workday of three turns, and the application's way out with a
// question that waits for the test's answer.
class AppQuitTest : public ::testing::Test {
protected:
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<AppQuit> quit;
    // Counted and recorded by the two callbacks that makeQuit hands to AppQuit.
    int exits = 0;
    int questions = 0;
    int askedTurnCount = 0;
    std::chrono::milliseconds askedAudio { 0 };
    // The answer callback from the latest question; the test calls it later, even after the
    // application has left.
    AppQuit::Answered answer;

    void SetUp() override
    {
        // A transducer whose model has stopped: whatever it is given stays
        // kept for when its models load again.
        environment.murmuro
            = std::make_shared<Corvale::MurmuroTranscriptionService>(Corvale::testing::executors().engine,
                std::make_shared<Corvale::ParakeetWorker>(Corvale::testing::executors().engine, [] {
                    return Corvale::ParakeetWorker::Transcriber(
                        [](const std::vector<float>&, const Platform::CancellationToken&) -> std::string {
                            throw Platform::PlatformError("MLModel", Platform::ml::ModelLoadFailure::stoppedCode,
                                "Model /m/Decoder.mlmodelc/model.pt stopped: it was killed (SIGKILL)");
                        });
                }));
        // Three turns in a paused workday; these are what the question counts when they cannot be
        // saved.
        coordinator = Corvale::coordinator_testing::launchPausedWorkday(environment, 3);
        makeQuit();
    }

    // Audio of `frames` samples the transducer took and did not transcribe.
    void keepAudio(std::uint32_t frames)
    {
        Corvale::MurmuroTranscriptionService& murmuro = *environment.murmuro;
        Corvale::runTask(murmuro.start([](const Corvale::TranscriptUpdate&) {}));
        // One 16 kHz mono int16 buffer; 600,000 frames, as the audio test passes, are 37.5 s of
        // audio.
        const Platform::audio::AudioFormat format(Platform::audio::CommonFormat::pcmFormatInt16, 16000, 1, true);
        Platform::audio::PCMBuffer buffer(format, frames);
        std::fill_n(buffer.int16ChannelData()[0], frames, std::int16_t { 1000 });
        // The frame length is set to the full capacity so the service takes every sample filled
        // above.
        buffer.setFrameLength(frames);
        murmuro.consume(buffer, {});
        Corvale::runTask(murmuro.finish());
    }

    void makeQuit()
    {
        // The question callback records what is at stake and keeps the answer callback for the
        // test; the exit callback only counts exits.
        quit = std::make_unique<AppQuit>(
            coordinator->session(), coordinator->capture(),
            [this](const QuitQuestion::AtStake& atStake, AppQuit::Answered answered) {
                ++questions;
                askedTurnCount = atStake.unsavedTurnCount;
                askedAudio = atStake.untranscribedAudio;
                answer = std::move(answered);
            },
            [this] { ++exits; });
    }

    void failCheckpoints(bool failing)
    {
        // interactionNotAllowed makes keychain writes fail, so sealed checkpoints fail until
        // nullopt clears it again.
        environment.keychain.store().setFailure(
            failing ? std::optional(KeychainError::Kind::interactionNotAllowed) : std::nullopt);
    }

    std::optional<Corvale::PersistedWorkdaySession> checkpoint() const
    {
        // Dereferences the active session ID, so it needs a launched workday; nullopt means
        // nothing was persisted for that session.
        return environment.sealed.session(*AppCoordinatorTestAccess::activeSessionID(*coordinator));
    }

    // Requests a quit and lets it checkpoint and decide.
    void requestQuit()
    {
        const int exitsBefore = exits;
        const int questionsBefore = questions;
        quit->request();
        // Waits for either outcome, since a request ends in an exit or a question. An ASSERT
        // failure here returns only from this helper; the callers' own checks on questions or
        // exits then fail.
        ASSERT_TRUE(eventually([&] { return exits > exitsBefore || questions > questionsBefore; }));
    }
};

TEST_F(AppQuitTest, WithEveryTurnSavedByTheQuitCheckpointItQuitsWithoutAsking)
{
    // A checkpoint failed earlier, but the one quitting takes goes through.
    enum class Before { nothingFailed, aCheckpointFailed };
    // The failure first: once the quit has saved every turn, a failed
    // checkpoint leaves nothing unsaved.
    for (const Before before : { Before::aCheckpointFailed, Before::nothingFailed }) {
        SCOPED_TRACE(static_cast<int>(before));
        // A fresh way out: once it has quit, it takes no more requests.
        makeQuit();
        // Reset so each pass expects exactly one exit from its own fresh AppQuit.
        exits = 0;
        if (before == Before::aCheckpointFailed) {
            failCheckpoints(true);
            // The lifecycle checkpoint fails, so all three turns are unsaved when the quit is
            // requested.
            Corvale::runTask(coordinator->persistForLifecycleChange());
            ASSERT_EQ(coordinator->unsavedTranscriptTurnCount(), 3);
            failCheckpoints(false);
        }

        quit->request();
        EXPECT_EQ(exits, 0) << "never inside the caller";
        ASSERT_TRUE(eventually([this] { return exits > 0; }));

        EXPECT_EQ(exits, 1);
        EXPECT_EQ(questions, 0);
        ASSERT_TRUE(checkpoint().has_value());
        EXPECT_EQ(checkpoint()->turns().size(), 3u);
        // The quit's own checkpoint saved the three turns that the earlier failure had left
        // unsaved.
        EXPECT_EQ(coordinator->unsavedTranscriptTurnCount(), 0);
    }
}

TEST_F(AppQuitTest, UnsavedTurnsAreAskedAboutAndCancellingKeepsThemRunning)
{
    failCheckpoints(true);
    requestQuit();
    ASSERT_EQ(questions, 1);
    EXPECT_EQ(askedTurnCount, 3);
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(checkpoint(), std::nullopt) << "the quit checkpoint was tried first";

    // A second request while the question is open neither asks again nor exits.
    quit->request();
    settle();
    EXPECT_EQ(questions, 1) << "one question at a time";

    // Cancelling leaves everything as it was before the request: no exit, no quit under way, and
    // the paused workday with its three turns kept in memory and still unsaved.
    answer(QuitQuestion::Answer::cancel);
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(quit->isUnderWay());
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
    EXPECT_EQ(AppCoordinatorTestAccess::builderTurns(*coordinator).size(), 3u);
    EXPECT_EQ(coordinator->unsavedTranscriptTurnCount(), 3);

    requestQuit();
    ASSERT_EQ(questions, 2) << "quitting again asks again";
    // quitAnyway exits at once, inside the answer call, with no settle needed.
    answer(QuitQuestion::Answer::quitAnyway);
    EXPECT_EQ(exits, 1);

    // The event loop ends: the last checkpoint fails too, and the loss is told.
    Corvale::runTask(quit->finalCheckpoint());
    EXPECT_EQ(environment.events.count(QStringLiteral("quit_unsaved_turns_lost_3")), 1);
}

// Audio the transducer's stopped models never transcribed lives only in
// memory: quitting says how long it is before losing it.
TEST_F(AppQuitTest, AQuitWhileAudioWaitsForItsModelsSaysHowLongItIs)
{
    // 600,000 frames at 16,000 Hz are 37.5 s, the 37,500 ms below; the loss code later rounds it
    // to 38.
    keepAudio(600'000);
    ASSERT_EQ(coordinator->capture().untranscribedAudio(), std::chrono::milliseconds(37'500));

    // Keychain writes work here, so only the audio is at stake.
    requestQuit();
    ASSERT_EQ(questions, 1);
    EXPECT_EQ(askedTurnCount, 0) << "the turns were saved";
    EXPECT_EQ(askedAudio, std::chrono::milliseconds(37'500));
    answer(QuitQuestion::Answer::cancel);
    EXPECT_EQ(exits, 0);
    // Cancelling keeps the untranscribed audio in memory.
    EXPECT_EQ(coordinator->capture().untranscribedAudio(), std::chrono::milliseconds(37'500));

    requestQuit();
    answer(QuitQuestion::Answer::quitAnyway);
    EXPECT_EQ(exits, 1);
    Corvale::runTask(quit->finalCheckpoint());
    EXPECT_EQ(environment.events.count(QStringLiteral("quit_untranscribed_audio_lost_38")), 1);
}

TEST_F(AppQuitTest, AQuitSignalCannotBeAnsweredSoItQuitsAtOnceAndTheLossIsRecorded)
{
    failCheckpoints(true);
    requestQuit();
    ASSERT_EQ(questions, 1);

    // Even with the question on screen.
    quit->requestBySignal();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(questions, 1);
    // The question goes with the windows, unanswered: that changes nothing.
    answer(QuitQuestion::Answer::cancel);
    answer(QuitQuestion::Answer::quitAnyway);
    EXPECT_EQ(exits, 1);

    Corvale::runTask(quit->finalCheckpoint());
    EXPECT_EQ(environment.events.count(QStringLiteral("quit_unsaved_turns_lost_3")), 1);
    // The loss code is the last event the coordinator recorded.
    EXPECT_EQ(environment.coordinatorEvents().last(), QStringLiteral("quit_unsaved_turns_lost_3"));
}

// Ctrl-C twice, or a second Ctrl+Q while the last checkpoint runs: once
// leaving, nothing asks again or ends the wait for that checkpoint early.
TEST_F(AppQuitTest, OnceLeavingFurtherQuitsAndSignalsDoNothing)
{
    failCheckpoints(true);
    requestQuit();
    answer(QuitQuestion::Answer::quitAnyway);
    ASSERT_EQ(exits, 1);

    // After quitAnyway, neither a user request nor a signal exits again or asks.
    quit->request();
    quit->requestBySignal();
    settle();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(questions, 1);

    // A fresh AppQuit whose first action is a signal exits once. The second signal and the request
    // after it do nothing, and no question is asked.
    makeQuit();
    quit->requestBySignal();
    quit->requestBySignal();
    quit->request();
    settle();
    EXPECT_EQ(exits, 2);
    EXPECT_EQ(questions, 1);
}

TEST_F(AppQuitTest, TheLastCheckpointSavesTheWorkdayAndLosesNothing)
{
    // With keychain writes working, the signal still exits at once and leaves the saving to
    // finalCheckpoint.
    quit->requestBySignal();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(checkpoint(), std::nullopt) << "the signal itself writes nothing";

    Corvale::runTask(quit->finalCheckpoint());

    ASSERT_TRUE(checkpoint().has_value());
    EXPECT_EQ(checkpoint()->turns().size(), 3u);
    // No unsaved-turn loss code, with any count, was recorded.
    for (const QString& code : environment.events.codes()) {
        EXPECT_FALSE(code.startsWith(QStringLiteral("quit_unsaved_turns_lost_"))) << code.toStdString();
    }
}

} // namespace app_quit_tests

#include "Corvale/shell/AppQuit.h"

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

TEST(QuitQuestion, IsAskedOnlyWhereSomeoneCanAnswerAndTurnsWouldBeLost)
{
    const struct {
        QuitQuestion::Source source;
        int unsaved;
        bool asked;
    } rows[] = {
        { QuitQuestion::Source::user, 0, false },
        { QuitQuestion::Source::user, 1, true },
        { QuitQuestion::Source::signal, 0, false },
        { QuitQuestion::Source::signal, 5, false },
    };
    for (const auto& row : rows) {
        EXPECT_EQ(QuitQuestion::isAsked(row.source, row.unsaved), row.asked)
            << static_cast<int>(row.source) << " " << row.unsaved;
    }
    EXPECT_EQ(QuitQuestion::lossEvent(12), QStringLiteral("quit_unsaved_turns_lost_12"));
}

// A paused workday of three turns, and the application's way out with a
// question that waits for the test's answer.
class AppQuitTest : public ::testing::Test {
protected:
    CoordinatorEnvironment environment;
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<AppQuit> quit;
    int exits = 0;
    int questions = 0;
    int askedTurnCount = 0;
    AppQuit::Answered answer;

    void SetUp() override
    {
        coordinator = Corvale::coordinator_testing::launchPausedWorkday(environment, 3);
        makeQuit();
    }

    void makeQuit()
    {
        quit = std::make_unique<AppQuit>(
            coordinator->session(),
            [this](int unsaved, AppQuit::Answered answered) {
                ++questions;
                askedTurnCount = unsaved;
                answer = std::move(answered);
            },
            [this] { ++exits; });
    }

    void failCheckpoints(bool failing)
    {
        environment.keychain.store().setFailure(
            failing ? std::optional(KeychainError::Kind::interactionNotAllowed) : std::nullopt);
    }

    std::optional<Corvale::PersistedWorkdaySession> checkpoint() const
    {
        return environment.sealed.session(*AppCoordinatorTestAccess::activeSessionID(*coordinator));
    }

    // Requests a quit and lets it checkpoint and decide.
    void requestQuit()
    {
        const int exitsBefore = exits;
        const int questionsBefore = questions;
        quit->request();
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
        exits = 0;
        if (before == Before::aCheckpointFailed) {
            failCheckpoints(true);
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

    quit->request();
    settle();
    EXPECT_EQ(questions, 1) << "one question at a time";

    answer(QuitQuestion::Answer::cancel);
    EXPECT_EQ(exits, 0);
    EXPECT_FALSE(quit->isUnderWay());
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
    EXPECT_EQ(AppCoordinatorTestAccess::builderTurns(*coordinator).size(), 3u);
    EXPECT_EQ(coordinator->unsavedTranscriptTurnCount(), 3);

    requestQuit();
    ASSERT_EQ(questions, 2) << "quitting again asks again";
    answer(QuitQuestion::Answer::quitAnyway);
    EXPECT_EQ(exits, 1);

    // The event loop ends: the last checkpoint fails too, and the loss is told.
    Corvale::runTask(quit->finalCheckpoint());
    EXPECT_EQ(environment.events.count(QStringLiteral("quit_unsaved_turns_lost_3")), 1);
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

    quit->request();
    quit->requestBySignal();
    settle();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(questions, 1);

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
    quit->requestBySignal();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(checkpoint(), std::nullopt) << "the signal itself writes nothing";

    Corvale::runTask(quit->finalCheckpoint());

    ASSERT_TRUE(checkpoint().has_value());
    EXPECT_EQ(checkpoint()->turns().size(), 3u);
    for (const QString& code : environment.events.codes()) {
        EXPECT_FALSE(code.startsWith(QStringLiteral("quit_unsaved_turns_lost_"))) << code.toStdString();
    }
}

} // namespace app_quit_tests

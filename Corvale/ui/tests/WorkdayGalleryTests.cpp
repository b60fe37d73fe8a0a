/*
 * Builds screenshot-gallery scenes of the live workday page, the data-ownership gates and a
 * settings check, using the zh_CN locale. The fixture sets the locale, owns a shell environment
 * and its coordinator, and in SetUp attests the environment, confirms the workplace permission and
 * picks a microphone. Most tests set coordinator state, open the main window at a fixed size or at
 * every entry of windowSizes, settle and shoot. newestTurnInView checks that the last transcript
 * row lies inside the list's viewport, the page's scroll viewport and the window.
 */
#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/library-ui/testing/ProgressDashboardFixtures.h"
#include "Corvale/testing/ShellHarness.h"
#include "Corvale/ui/settings/SettingsWindow.h"
#include "Corvale/ui/shell/MainWindow.h"
#include "Corvale/ui/shell/MicrophoneChangeAlert.h"
#include "Corvale/ui/shell/TranscriptTimelineView.h"
#include "Corvale/ui/shell/TranscriptTurnListView.h"
#include "Corvale/ui/shell/WorkdayView.h"
#include "Corvale/ui/tests/ScreenshotGallery.h"
#include "Platform/keychain/KeychainError.h"
#include "Corvale/testing/CoordinatorState.h"

#include <QScrollArea>

#include <filesystem>

#include <gtest/gtest.h>

namespace workday_gallery_tests {

using Corvale::AppCoordinatorTestAccess;
using Corvale::SpeechTurn;
using Corvale::WorkdayState;
using Corvale::testing::ScreenshotGallery;
using Corvale::testing::settle;

// Tall enough for the whole workday page beside the sidebar.
const QSize workdayWindow(1000, 980);

// The live workday page and the gates before the local data, in the main
// window and in the application's look, times in zh_CN.
class ScreenshotGalleryWorkdayTest : public ScreenshotGallery {
protected:
    // Declared first, so it is constructed before shell and destroyed after it, covering the whole
    // lifetime of the environment and coordinator.
    Corvale::library_ui_testing::ScopedDefaultLocale locale { "zh_CN" };
    Corvale::shell_testing::ShellEnvironment shell;
    Corvale::AppCoordinator& coordinator = *shell.coordinator;

    void SetUp() override
    {
        // Runs before every test, so each scene starts attested, with the workplace permission
        // confirmed and a microphone chosen.
        shell.env.attest();
        Corvale::CoordinatorState::setWorkplacePermissionConfirmed(coordinator, true);
        Corvale::CoordinatorState::setSelectedMicrophone(coordinator, QStringLiteral("MacBook Pro 麦克风"));
    }

    void openSession(int turnCount)
    {
        // Forty minutes, or 2400 seconds, before now. Even fifteen turns at 47-second steps (the
        // last at 658 seconds) stay in the past.
        const auto start = shell.env.clock.now() - std::chrono::minutes(40);
        const QStringList sentences {
            QStringLiteral("Thanks everyone for joining, let's start with the release timeline for next week."),
            QStringLiteral("I think we should ship on Friday, but the migration script still needs a review."),
            QStringLiteral("Could you share the dashboard numbers before the stand-up tomorrow?"),
            QStringLiteral("So basically the latency went down by about thirty percent after the cache change."),
            QStringLiteral("Let's keep the scope small and follow up on the open questions by email."),
        };
        std::vector<SpeechTurn> turns;
        // Sentences wrap modulo five. For example, seven turns use sentences 0 to 4 and then 0 and
        // 1 again, with the last turn at 6 × 47 = 282 seconds.
        for (int index = 0; index < turnCount; ++index) {
            turns.push_back(SpeechTurn { Platform::Uuid::random(), start + std::chrono::seconds(index * 47), 4200,
                sentences[index % sentences.size()], std::nullopt });
        }
        AppCoordinatorTestAccess::openSession(coordinator, start, turns);
        // The coordinator's turn count is set separately from the session's turns, to the same
        // turnCount.
        Corvale::CoordinatorState::setSpeechTurnCount(coordinator, turnCount);
    }
};

TEST_F(ScreenshotGalleryWorkdayTest, WorkdayReady)
{
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
    auto window = showMainWindow(shell, workdayWindow);
    shoot(*window, QStringLiteral("workday-ready"));
}

TEST_F(ScreenshotGalleryWorkdayTest, WorkdayReadyWithoutLocalSaving)
{
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
    // Local saving is reported unavailable because no default keychain exists. The description is
    // built without a prompter argument.
    Corvale::CoordinatorState::setLocalSavingUnavailableReason(coordinator,
        Corvale::localizedDescription(
            Platform::keychain::KeychainError(Platform::keychain::KeychainError::Kind::noDefaultKeychain)));
    auto window = showMainWindow(shell, workdayWindow);
    shoot(*window, QStringLiteral("workday-ready-without-local-saving"));
}

// Just after the setup, while the desktop's keyring prompt is on its way.
TEST_F(ScreenshotGalleryWorkdayTest, WorkdayReadyBeforeTheKeyringsPrompt)
{
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
    // Same keychain error as the previous test, but described with KeyringPrompter::reachable.
    // This gives the reason text shown while a prompt is expected.
    Corvale::CoordinatorState::setLocalSavingUnavailableReason(coordinator,
        Corvale::localizedDescription(
            Platform::keychain::KeychainError(Platform::keychain::KeychainError::Kind::noDefaultKeychain),
            Platform::keychain::KeyringPrompter::reachable));
    auto window = showMainWindow(shell, workdayWindow);
    shoot(*window, QStringLiteral("workday-ready-before-keyring-prompt"));
}

// A keyring other than the login one is locked and may hold the key; and
// the files of a lost key, moved in two goes, at the window's own sizes:
// the notice names every folder.
TEST_F(ScreenshotGalleryWorkdayTest, KeyringNoticesAtTheWindowsOwnSizes)
{
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
    // A keychain error of kind interactionNotAllowed that carries a message and a keyring name, so
    // the description can name the locked keyring.
    Corvale::CoordinatorState::setLocalSavingUnavailableReason(coordinator,
        Corvale::localizedDescription(Platform::keychain::KeychainError(
            Platform::keychain::KeychainError::Kind::interactionNotAllowed, "the item is locked", "工作")));
    // Creates two lost-key folders under the data home, where the second name is the first with a
    // -2 suffix. This lets the notice list more than one folder.
    for (const char* stamp : { "20261214-091500", "20261214-091500-2" }) {
        std::filesystem::create_directories(
            shell.env.home.dataHome() / (std::string("Corvale-Production-lost-key-") + stamp));
    }
    // Runs the announcement to completion. The assertion then requires that it produced a lost-key
    // notice before any window is shown.
    Corvale::runTask(coordinator.session().announceLostKeyFolders());
    ASSERT_TRUE(coordinator.lostKeyNotice().has_value());
    for (const QSize size : windowSizes) {
        auto window = showMainWindow(shell, size);
        settle();
        shoot(*window, sized(QStringLiteral("workday-keyring-notices"), size));
    }
}

TEST_F(ScreenshotGalleryWorkdayTest, WorkdayCapturingWithTurns)
{
    // Seven turns while capturing, with the first issue type as focus, a save 12 seconds ago and a
    // latest transcript that is not yet final.
    openSession(7);
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::capturing);
    Corvale::CoordinatorState::setNextFocusType(coordinator, Corvale::IssueType::allCases().front());
    Corvale::CoordinatorState::setLastTranscriptSavedAt(coordinator, shell.env.clock.now() - std::chrono::seconds(12));
    Corvale::CoordinatorState::setLatestTranscript(
        coordinator, QStringLiteral("and the second point I wanted to raise is about the onboarding"));
    Corvale::CoordinatorState::setIsLatestTranscriptFinal(coordinator, false);
    auto window = showMainWindow(shell, workdayWindow);
    settle();
    shoot(*window, QStringLiteral("workday-capturing"));
}

TEST_F(ScreenshotGalleryWorkdayTest, WorkdayPausedWithTheMicrophoneAlert)
{
    openSession(3);
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::paused);
    Corvale::CoordinatorState::setCaptureErrorMessage(coordinator,
        QStringLiteral("无法启动音频采集：所选输入设备已断开。请检查麦克风连接后再试一次，"
                       "或在系统设置中选择其他输入设备。"));
    auto window = showMainWindow(shell, workdayWindow);
    // Set after the window is shown, and followed by settle. The alert is then looked up as a
    // child of the window and shot on its own.
    Corvale::CoordinatorState::setPendingMicrophoneChangeName(coordinator, QStringLiteral("AirPods Pro"));
    settle();
    shoot(*window, QStringLiteral("workday-paused"));
    auto* alert = window->findChild<Corvale::MicrophoneChangeAlert*>();
    // The second shot needs the alert widget, so the test stops here if the window has none.
    ASSERT_NE(alert, nullptr);
    shoot(*alert, QStringLiteral("workday-microphone-alert"));
}

TEST_F(ScreenshotGalleryWorkdayTest, OwnershipGateNeedsClaim)
{
    // Stores a persisted session from a capturing stage before signing in as user-1, so that data
    // already exists when the gate is evaluated.
    Corvale::coordinator_testing::storeSession(shell.env.clock, 2, Corvale::PersistedSessionStage::capturing);
    shell.signIn(QStringLiteral("user-1"));
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
    auto window = showMainWindow(shell);
    settle();
    shoot(*window, QStringLiteral("ownership-needs-claim"));
}

// Offline at launch, nobody signed in yet: the gate says why and offers a
// retry.
TEST_F(ScreenshotGalleryWorkdayTest, OwnershipGateAwaitingSignIn)
{
    Corvale::coordinator_testing::storeSession(shell.env.clock, 2, Corvale::PersistedSessionStage::capturing);
    // Signed out, but user-1 is remembered as the last account.
    shell.env.account = Corvale::FakeAccountModel::signedOut();
    shell.env.account.rememberedAccountID = QStringLiteral("user-1");
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
    auto window = showMainWindow(shell);
    settle();
    shoot(*window, QStringLiteral("ownership-awaiting-sign-in"));
}

TEST_F(ScreenshotGalleryWorkdayTest, OwnershipGateDifferentAccount)
{
    // The local data is assigned to an account other than the current one before the window is
    // shown.
    shell.env.giveLocalDataToAnotherAccount();
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
    auto window = showMainWindow(shell);
    settle();
    shoot(*window, QStringLiteral("ownership-different-account"));
}

TEST_F(ScreenshotGalleryWorkdayTest, OwnershipGateUnavailable)
{
    // Signed out with no remembered account id set and no stored session. This differs from the
    // awaiting-sign-in scene only in those two respects.
    shell.env.account = Corvale::FakeAccountModel::signedOut();
    Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
    auto window = showMainWindow(shell);
    settle();
    shoot(*window, QStringLiteral("ownership-unavailable"));
}

TEST_F(ScreenshotGalleryWorkdayTest, SettingsSignInCheck)
{
    // The account is marked as still checking its session, so the settings window is shown in that
    // state.
    shell.account.checkingSession = true;
    // The empty lambda is passed as the window's callback argument. The window is presented
    // directly, without the main window.
    Corvale::SettingsWindow settings(shell.services(), [] {});
    settings.present();
    settle();
    shoot(settings, QStringLiteral("settings-sign-in-check"));
}

// What a newcomer met at the window's own sizes: a long day, a focus, the
// words being recognised and a failed resume, all on one page.
TEST_F(ScreenshotGalleryWorkdayTest, LongDayAtTheWindowsOwnSizes)
{
    openSession(15);
    Corvale::CoordinatorState::setNextFocusType(coordinator, Corvale::IssueType::allCases().front());
    Corvale::CoordinatorState::setLastTranscriptSavedAt(coordinator, shell.env.clock.now() - std::chrono::seconds(12));
    for (const QSize size : windowSizes) {
        // The previous iteration left the coordinator paused, with a final transcript and an
        // error. These lines reset capturing, no error and a non-final transcript before each new
        // window.
        Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::capturing);
        Corvale::CoordinatorState::setCaptureErrorMessage(coordinator, std::nullopt);
        Corvale::CoordinatorState::setLatestTranscript(
            coordinator, QStringLiteral("and the second point I wanted to raise is about the onboarding"));
        Corvale::CoordinatorState::setIsLatestTranscriptFinal(coordinator, false);
        auto window = showMainWindow(shell, size);
        settle();
        shoot(*window, sized(QStringLiteral("workday-capturing"), size));

        // Reuses the same window. It switches to paused, marks the transcript final and sets the
        // error, then settles so the second shot shows the page after the update.
        Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::paused);
        Corvale::CoordinatorState::setIsLatestTranscriptFinal(coordinator, true);
        Corvale::CoordinatorState::setCaptureErrorMessage(coordinator,
            QStringLiteral("无法启动音频采集：所选输入设备已断开。请检查麦克风连接后再试一次，"
                           "或在系统设置中选择其他输入设备。"));
        settle();
        shoot(*window, sized(QStringLiteral("workday-paused-with-error"), size));
    }
}

// Whether the newest turn's row, header and text, lies whole inside what
// the list shows, what the page shows and the window.
::testing::AssertionResult newestTurnInView(QWidget& window)
{
    // The check has to find the workday page, and a non-empty visible turn list, before it can
    // measure anything.
    const auto* page = window.findChild<Corvale::WorkdayView*>();
    if (page == nullptr) {
        return ::testing::AssertionFailure() << "no workday page";
    }
    const Corvale::TranscriptTurnListView& list = *page->timeline()->list();
    // A hidden or empty list fails here, because rowCount() - 1 below would otherwise be -1.
    if (!list.isVisible() || list.rowCount() == 0) {
        return ::testing::AssertionFailure() << "no turns listed";
    }
    const QWidget& listPort = *list.viewport();
    const QWidget& pagePort = *page->scrollArea()->viewport();
    // The rectangle of the last row, in the list viewport's coordinates. The next line maps its
    // corner into window coordinates and keeps its size.
    const QRect row = list.rowRect(list.rowCount() - 1);
    const QRect shown(listPort.mapTo(&window, row.topLeft()), row.size());
    // Both viewports are mapped from their own origin into window coordinates, so all three areas
    // and the row share one coordinate system.
    const QRect listShows(listPort.mapTo(&window, QPoint()), listPort.size());
    const QRect pageShows(pagePort.mapTo(&window, QPoint()), pagePort.size());
    // Checked in the order list, page, window. The first area that does not wholly contain the row
    // is reported. For example, a row from y 700 to 740 against a page showing y 0 to 720 fails
    // with "cut by the page".
    for (const auto& [what, area] : { std::pair { "the list", listShows }, std::pair { "the page", pageShows },
             std::pair { "the window", window.rect() } }) {
        if (!area.contains(shown)) {
            return ::testing::AssertionFailure()
                << "the newest turn (y " << shown.top() << " to " << shown.bottom() << ") is cut by " << what << " (y "
                << area.top() << " to " << area.bottom() << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// The third paragraph of a day, at the window's own sizes: in view without
// scrolling while capturing with a focus, a save time and words being
// recognised, and still after a failed resume whose banner takes height
// from the page.
TEST_F(ScreenshotGalleryWorkdayTest, TheNewestTurnIsInViewAtTheWindowsOwnSizes)
{
    // Three turns, so the newest one should fit without scrolling. The focus and the save time are
    // set once, outside the size loop.
    openSession(3);
    Corvale::CoordinatorState::setNextFocusType(coordinator, Corvale::IssueType::allCases().front());
    Corvale::CoordinatorState::setLastTranscriptSavedAt(coordinator, shell.env.clock.now() - std::chrono::seconds(12));
    for (const QSize size : windowSizes) {
        Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::capturing);
        Corvale::CoordinatorState::setCaptureErrorMessage(coordinator, std::nullopt);
        Corvale::CoordinatorState::setLatestTranscript(
            coordinator, QStringLiteral("and the second point I wanted to raise is about the onboarding"));
        Corvale::CoordinatorState::setIsLatestTranscriptFinal(coordinator, false);
        auto window = showMainWindow(shell, size);
        settle();
        // EXPECT rather than ASSERT, so a failure here still lets the paused check and the shots
        // run for this size and the later ones.
        EXPECT_TRUE(newestTurnInView(*window)) << "capturing at " << size.width() << "x" << size.height();
        shoot(*window, sized(QStringLiteral("workday-newest-turn"), size));

        Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::paused);
        Corvale::CoordinatorState::setIsLatestTranscriptFinal(coordinator, true);
        Corvale::CoordinatorState::setCaptureErrorMessage(coordinator,
            QStringLiteral("无法启动音频采集：所选输入设备已断开。请检查麦克风连接后再试一次，"
                           "或在系统设置中选择其他输入设备。"));
        // The error banner is set on the same window before this second check. The newest row must
        // still fit after the banner takes height from the page.
        settle();
        EXPECT_TRUE(newestTurnInView(*window)) << "paused at " << size.width() << "x" << size.height();
        shoot(*window, sized(QStringLiteral("workday-newest-turn-paused-with-error"), size));
    }
}

// The transducer chosen without its models: the start fails and says what
// to do; choosing the system engine in the settings takes the message away.
TEST_F(ScreenshotGalleryWorkdayTest, EngineWithoutModelsThenTheSystemEngine)
{
    for (const QSize size : windowSizes) {
        Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
        // Each size starts from ready with the murmuro engine chosen. start is then run to
        // completion, and the assertion requires that it left a capture error.
        coordinator.reviewSettings().setTranscriptionEngine(Corvale::TranscriptionEngine::murmuro);
        auto window = showMainWindow(shell, size);
        Corvale::runTask(coordinator.start());
        settle();
        ASSERT_TRUE(coordinator.captureErrorMessage().has_value());
        shoot(*window, sized(QStringLiteral("workday-engine-without-models"), size));

        // Only the engine setting changes here, with no new start. After settle, the capture error
        // must be gone from the coordinator.
        coordinator.reviewSettings().setTranscriptionEngine(Corvale::TranscriptionEngine::apple);
        settle();
        EXPECT_FALSE(coordinator.captureErrorMessage().has_value());
        shoot(*window, sized(QStringLiteral("workday-engine-changed-back"), size));
    }
}

// A transducer model the loader refused: its reason names the file, so the
// message runs to several lines.
TEST_F(ScreenshotGalleryWorkdayTest, AModelTheLoaderRefused)
{
    for (const QSize size : windowSizes) {
        // Each size gets its state reset to ready and a long multi-line error, set directly rather
        // than produced by a start.
        Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::ready);
        Corvale::CoordinatorState::setCaptureErrorMessage(coordinator,
            QStringLiteral("App 内置语音模型无法加载（Failed to load model /home/user/corvale/build-product/Corvale/"
                           "CorvaleResources/MurmuroModels/Models/parakeet-tdt-0.6b-v2-coreml/Decoder.mlmodelc/"
                           "model.pt: its load crashed (SIGSEGV)）。模型文件可能已损坏，或不是 "
                           "scripts/convert-models 生成的，请重新生成，见 README“Models”。也可以在“设置 → "
                           "转写方式”中改用系统本机转写。"));
        auto window = showMainWindow(shell, size);
        settle();
        shoot(*window, sized(QStringLiteral("workday-model-refused"), size));
    }
}

// The transducer's model stopped in the middle of a day: the workday is
// paused with its turns, and the message (the loader's reason naming the
// model's file) says what was kept, how long a stretch waits to be
// transcribed and what resuming does. The newest turn stays in view beside
// it.
TEST_F(ScreenshotGalleryWorkdayTest, AModelThatStoppedWhileCapturing)
{
    openSession(3);
    // The save time is 4 seconds ago and the session has three turns. Both stay the same across
    // sizes, while the paused state and the message are set again each iteration.
    Corvale::CoordinatorState::setLastTranscriptSavedAt(coordinator, shell.env.clock.now() - std::chrono::seconds(4));
    for (const QSize size : windowSizes) {
        Corvale::CoordinatorState::setWorkdayState(coordinator, WorkdayState::paused);
        Corvale::CoordinatorState::setCaptureErrorMessage(coordinator,
            QStringLiteral(
                "App 内置语音模型停止运行了（Model /home/user/corvale/build-product/Corvale/"
                "CorvaleResources/MurmuroModels/Models/parakeet-tdt-0.6b-v2-coreml/Encoder.mlmodelc/"
                "model.pt stopped: its process crashed (SIGSEGV)）。录音已暂停，已转写的内容都已保留。还有 "
                "38 秒录音没有转写，已保留：继续录音时会重新加载模型，先转写这段录音；开始复盘时也会再试一次。"
                "如果反复出现这种情况，模型文件可能已损坏，或不是 scripts/convert-models 生成的，请重新生成，"
                "见 README“Models”。也可以在“设置 → 转写方式”中改用系统本机转写。"));
        auto window = showMainWindow(shell, size);
        settle();
        // The long message must not push the newest row out of the list, the page or the window at
        // any size.
        EXPECT_TRUE(newestTurnInView(*window)) << size.width() << "x" << size.height();
        shoot(*window, sized(QStringLiteral("workday-model-stopped"), size));
    }
}

} // namespace workday_gallery_tests

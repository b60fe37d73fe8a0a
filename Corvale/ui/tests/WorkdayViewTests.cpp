/*
 * Tests for the workday page, each run over a real coordinator from the harness. Each test sets
 * the coordinator's state through the CoordinatorState setters, calls settle() so queued events
 * run, and then reads the page's widgets: status text and symbol, control buttons, banners, the
 * preparing row, the microphone-change alert and the scroll position. The fixture gives the page a
 * sleep from VirtualSleeps on the harness clock, so the page's timed waits end only when advance()
 * moves that clock. Derived fixtures make the transcription service keep 15 s of audio before the
 * page exists, or raise the microphone alert by pausing with a pending device name.
 */
#include "Corvale/ui/shell/WorkdayView.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/capture/MurmuroTranscriptionService.h"
#include "Corvale/capture/ParakeetWorker.h"
#include "Corvale/testing/CoordinatorHarness.h"
#include "Corvale/testing/EventLoopTurns.h"
#include "Corvale/testing/HeldRecognition.h"
#include "Corvale/testing/VirtualSleeps.h"
#include "Corvale/ui/kit/OperationNotice.h"
#include "Corvale/ui/review/CurrentFocusView.h"
#include "Corvale/ui/review/StartFreshSessionButton.h"
#include "Corvale/ui/shell/MicrophoneChangeAlert.h"
#include "Corvale/ui/shell/ProcessingIndicatorView.h"
#include "Corvale/ui/shell/TranscriptTimelineView.h"
#include "Corvale/ui/shell/TranscriptTurnListView.h"
#include "Platform/PlatformError.h"
#include "Platform/ml/ModelLoadFailure.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace workday_view_tests {

using namespace std::chrono_literals;
using Corvale::AppCoordinator;
using Corvale::WorkdayState;
using Corvale::WorkdayView;
using Corvale::testing::eventually;
using Corvale::testing::settle;

// Every title and message comparison goes through this conversion, so UTF-8 literals compare equal
// to the widgets' QString text.
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// A button of the controls row as the user sees it.
struct ButtonLook {
    QString title;
    bool enabled;
    // The defaulted equality lets EXPECT_EQ compare a whole row of buttons, in order, in one
    // check.
    bool operator==(const ButtonLook&) const = default;
};

// The page on screen over a real coordinator whose state the test sets, its
// preparing row waiting on the coordinator's manual clock.
class WorkdayViewTest : public ::testing::Test {
protected:
    // The derived kept-audio fixture replaces env.murmuro before calling this SetUp, so the
    // replacement is in place by the time launch() runs.
    Corvale::coordinator_testing::CoordinatorEnvironment env;
    std::unique_ptr<AppCoordinator> coordinator;
    // Wraps env.clock; the page receives sleeps->sleep() as its delay, so its waits end only when
    // advance() moves the virtual clock.
    std::unique_ptr<Corvale::testing::VirtualSleeps> sleeps;
    std::unique_ptr<WorkdayView> page;

    void SetUp() override
    {
        env.attest();
        coordinator = env.launch();
        // The state is set before the page is built, so the page's first layout already reflects
        // the ready workday.
        Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::ready);
        sleeps = std::make_unique<Corvale::testing::VirtualSleeps>(env.clock);
        page = std::make_unique<WorkdayView>(coordinator->session(), coordinator->capture(),
            coordinator->reviewLibrary(), coordinator->reviewSettings(), sleeps->sleep());
        page->resize(760, 900);
        // Child widgets report isVisible() only once their top-level is shown, and many checks
        // below rely on isVisible().
        page->show();
        settle();
    }

    void TearDown() override
    {
        // The page was handed sleeps->sleep(), so it is destroyed first; the coordinator and env
        // then go in reverse member order.
        page.reset();
        sleeps.reset();
    }

    std::vector<ButtonLook> buttons() const
    {
        std::vector<ButtonLook> looks;
        // Reads the buttons in the page's own order, so a row that is out of order fails the
        // comparison. Any hidden button also fails here, so the returned row is exactly what the
        // user sees.
        for (QAbstractButton* button : page->controlButtons()) {
            EXPECT_FALSE(button->isHidden());
            looks.push_back({ button->text(), button->isEnabled() });
        }
        return looks;
    }

    QAbstractButton* button(const char* title) const
    {
        // The first button with an exactly equal title wins. When none matches, a non-fatal
        // failure is recorded and nullptr is returned.
        for (QAbstractButton* candidate : page->controlButtons()) {
            if (candidate->text() == text(title)) {
                return candidate;
            }
        }
        ADD_FAILURE() << "no button " << title;
        return nullptr;
    }

    void advance(std::chrono::milliseconds by)
    {
        sleeps->advance(by);
        // settle() after moving the clock lets timer-driven reactions, such as the preparing row
        // appearing, run before the test reads any widget.
        settle();
    }
};

std::ostream& operator<<(std::ostream& stream, const std::vector<ButtonLook>& looks)
{
    for (const auto& look : looks) {
        // Used by gtest to print rows on failure. A disabled button gets a suffix, so {"X", false}
        // prints as "X (disabled); ".
        stream << look.title.toStdString() << (look.enabled ? "" : " (disabled)") << "; ";
    }
    return stream;
}

// A table-driven test: each case describes one coordinator situation and the exact status line,
// indicator and button row the page must show for it.
TEST_F(WorkdayViewTest, StatusAndControlsByState)
{
    struct Case {
        const char* name;
        WorkdayState state;
        bool preparing;
        bool canStart;
        bool finalizing;
        std::optional<Corvale::KeptAudioTranscription> keptAudio;
        const char* status;
        const char* symbol;
        std::vector<ButtonLook> buttons;
    };
    // These four looks are shared by several cases, all enabled. Prominence is not part of
    // ButtonLook; the next test checks it.
    const ButtonLook pause { text("暂停"), true };
    const ButtonLook finish { text("开始复盘"), true };
    const ButtonLook resume { text("继续"), true };
    const ButtonLook startOver { text("重新开始"), true };
    using Step = Corvale::KeptAudioTranscription::Step;
    // The cases differ in these ways. While preparing from ready, the single button turns into a
    // disabled preparing title. A resume that is preparing while paused keeps all three buttons
    // enabled, even though canStart is false. Finishing with nothing kept shows no buttons.
    // Transcribing 15 s of kept audio shows one give-up button whose title carries the duration.
    const Case cases[] = {
        { "ready", WorkdayState::ready, false, true, false, std::nullopt, "可以开始实时转写", "waveform.circle",
            { { text("开始"), true } } },
        { "ready, start refused", WorkdayState::ready, false, false, false, std::nullopt, "可以开始实时转写",
            "waveform.circle", { { text("开始"), false } } },
        { "ready, preparing", WorkdayState::ready, true, true, false, std::nullopt, "可以开始实时转写",
            "waveform.circle", { { text("准备中…"), false } } },
        { "capturing", WorkdayState::capturing, false, true, false, std::nullopt, "正在处理所选麦克风", nullptr,
            { pause, finish } },
        { "paused", WorkdayState::paused, false, true, false, std::nullopt, "实时转写已暂停", "pause.circle.fill",
            { resume, finish, startOver } },
        { "paused while a resume prepares", WorkdayState::paused, true, false, false, std::nullopt, "实时转写已暂停",
            "pause.circle.fill", { resume, finish, startOver } },
        { "finishing, the last segment awaited", WorkdayState::finishing, false, true, true, std::nullopt,
            "正在完成最后一段转写", "waveform.circle.fill", {} },
        { "finishing, the kept audio transcribed", WorkdayState::finishing, false, true, true,
            Corvale::KeptAudioTranscription { Step::transcribing, 15s, true }, "正在转写之前保留的 15 秒录音…",
            "waveform.circle.fill", { { text("放弃这 15 秒录音"), true } } },
        { "selecting turns", WorkdayState::selectingTurns, false, true, false, std::nullopt, "选择要用于复盘的转写",
            "waveform.circle", {} },
    };
    for (const Case& c : cases) {
        // Each case writes every field the table holds, so no case inherits kept audio or flags
        // from the previous case. The workday state is written last.
        Corvale::CoordinatorState::setKeptAudioTranscription(*coordinator, c.keptAudio);
        Corvale::CoordinatorState::setIsFinalizingCapture(*coordinator, c.finalizing);
        Corvale::CoordinatorState::setWorkplacePermissionConfirmed(*coordinator, c.canStart);
        Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, c.preparing);
        Corvale::CoordinatorState::setWorkdayState(*coordinator, c.state);
        settle();
        // canStart is driven through the workplace-permission flag. The ASSERT stops the loop when
        // the coordinator disagrees with the table, since the rest of the case would then check a
        // different situation.
        ASSERT_EQ(coordinator->canStart(), c.canStart) << c.name;
        EXPECT_EQ(page->statusText()->text(), text(c.status)) << c.name;
        // A null symbol marks the capturing case. There the pulsing indicator must be visible and
        // pulsing, and the static symbol must be hidden. In every other case it is the reverse,
        // and the symbol's "symbol" property must name the expected image.
        const bool pulses = c.symbol == nullptr;
        EXPECT_EQ(page->processingIndicator()->isVisible(), pulses) << c.name;
        EXPECT_EQ(page->processingIndicator()->isPulsing(), pulses) << c.name;
        EXPECT_EQ(page->statusSymbol()->isVisible(), !pulses) << c.name;
        if (!pulses) {
            EXPECT_EQ(page->statusSymbol()->property("symbol").toString(), QString::fromLatin1(c.symbol)) << c.name;
        }
        EXPECT_EQ(buttons(), c.buttons) << c.name;
    }
}

TEST_F(WorkdayViewTest, ThePausedRowEndsWithTheStartOverButtonAndTheProminentButtonsAreFilled)
{
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    settle();
    // Prominence is detected as a non-empty style sheet on the button. The x positions show the
    // three buttons laid out left to right in list order.
    const auto controls = page->controlButtons();
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_NE(qobject_cast<Corvale::StartFreshSessionButton*>(controls[2]), nullptr);
    EXPECT_FALSE(controls[0]->styleSheet().isEmpty()) << "继续 is prominent";
    EXPECT_TRUE(controls[1]->styleSheet().isEmpty()) << "开始复盘 is standard while paused";
    EXPECT_LT(controls[0]->x(), controls[1]->x());
    EXPECT_LT(controls[1]->x(), controls[2]->x());

    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    settle();
    // The same finish button at index 1 gains a style sheet once the workday is capturing.
    EXPECT_FALSE(page->controlButtons()[1]->styleSheet().isEmpty()) << "开始复盘 is prominent while capturing";
}

TEST_F(WorkdayViewTest, TheStartButtonStartsTheCoordinator)
{
    QTest::mouseClick(button("开始"), Qt::LeftButton);
    // The click only queues the start, so right after it there is no error yet.
    EXPECT_FALSE(coordinator->captureErrorMessage()) << "the operation starts on the next turn";
    // The harness's input refuses to start, so the attempt ends in an error.
    ASSERT_TRUE(eventually([&] { return coordinator->captureErrorMessage().has_value(); }));
    settle();
    EXPECT_FALSE(page->errorBanner()->isHidden());
    EXPECT_TRUE(page->errorBanner()->isError());
    // The banner shows the coordinator's message unchanged and is styled as an error.
    EXPECT_EQ(page->errorBanner()->message(), *coordinator->captureErrorMessage());
}

TEST_F(WorkdayViewTest, TheMicrophoneLineAndTheFocusPanel)
{
    Corvale::CoordinatorState::setSelectedMicrophone(*coordinator, QStringLiteral("USB Microphone"));
    settle();
    EXPECT_EQ(page->microphoneLine()->text(), text("麦克风：USB Microphone\n仅处理本机麦克风 · 可随时暂停"));
    // With no focus, the panel either has not been created yet or is hidden; both count as absent.
    EXPECT_TRUE(page->focusPanel() == nullptr || page->focusPanel()->isHidden()) << "no focus, no panel";
    const int timelineWithoutFocus = page->timeline()->y();

    Corvale::CoordinatorState::setNextFocusType(*coordinator, Corvale::IssueType::allCases().front());
    settle();
    ASSERT_NE(page->focusPanel(), nullptr);
    EXPECT_TRUE(page->focusPanel()->isVisible());
    // Setting the first issue type creates or shows the panel, and places it above the transcript
    // timeline.
    EXPECT_LT(page->focusPanel()->y(), page->timeline()->y()) << "between the microphone line and the transcript";

    Corvale::CoordinatorState::setNextFocusType(*coordinator, std::nullopt);
    settle();
    EXPECT_TRUE(page->focusPanel()->isHidden());
    // Comparing the timeline's y before and after shows that the hidden panel no longer takes
    // layout space.
    EXPECT_EQ(page->timeline()->y(), timelineWithoutFocus) << "the transcript moves up again";
}

TEST_F(WorkdayViewTest, TheErrorBannerFollowsTheCaptureError)
{
    EXPECT_TRUE(page->errorBanner()->isHidden());
    // The message contains markup. message() is compared with the raw string, so the banner keeps
    // the text exactly as it was given.
    Corvale::CoordinatorState::setCaptureErrorMessage(*coordinator, QStringLiteral("<b>无法启动</b>"));
    settle();
    EXPECT_TRUE(page->errorBanner()->isVisible());
    EXPECT_EQ(page->errorBanner()->message(), QStringLiteral("<b>无法启动</b>"));
    Corvale::CoordinatorState::setCaptureErrorMessage(*coordinator, std::nullopt);
    settle();
    EXPECT_TRUE(page->errorBanner()->isHidden());
}

TEST_F(WorkdayViewTest, PressingStartSaysWhyTheDayWillNotBeSavedLocally)
{
    EXPECT_TRUE(page->localSavingNotice()->isHidden());
    // The keychain reports no default keychain, so the start attempt produces a local-saving
    // reason. The expected notice joins a general explanation with the guidance for that specific
    // failure.
    env.keychain.store().setFailure(Platform::keychain::KeychainError::Kind::noDefaultKeychain);

    QTest::mouseClick(button("开始"), Qt::LeftButton);

    ASSERT_TRUE(eventually([&] { return page->localSavingNotice()->isVisible(); }));
    EXPECT_TRUE(page->localSavingNotice()->isError());
    EXPECT_EQ(page->localSavingNotice()->message(),
        text("本机加密保存不可用：实时转写可以照常进行，但文字不会保存，退出后会丢失。"
             "系统密钥环中没有可以保存本机加密密钥的“登录”密钥环。请在系统的密钥环中创建或解锁“登录”密钥环。"));
    // The notice sits above the timeline. Clearing the coordinator's reason hides it again.
    EXPECT_LT(page->localSavingNotice()->y(), page->timeline()->y()) << "next to the microphone line";
    Corvale::CoordinatorState::setLocalSavingUnavailableReason(*coordinator, std::nullopt);
    settle();
    EXPECT_TRUE(page->localSavingNotice()->isHidden());
}

TEST_F(WorkdayViewTest, ThePreparingRowShowsOnlyForAPreparationPast350Milliseconds)
{
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, true);
    settle();
    // The first preparation ends after 200 ms. A further 1 s then passes, which proves a
    // preparation that ended early shows nothing later either.
    advance(200ms);
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, false);
    settle();
    advance(1s);
    EXPECT_TRUE(page->preparingRow()->isHidden()) << "0.2 s of preparation never shows it";

    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, true);
    settle();
    // The threshold is exact: after 349 ms the row is still hidden, and 1 ms more shows it.
    advance(349ms);
    EXPECT_TRUE(page->preparingRow()->isHidden());
    advance(1ms);
    EXPECT_TRUE(page->preparingRow()->isVisible());
    // Just after the row appears, its opacity effect is still below 1, which shows the fade-in is
    // under way.
    EXPECT_LT(page->preparingOpacity()->opacity(), 1.0) << "it fades in";
    EXPECT_EQ(page->preparingText()->text(), text("正在准备本机英文转写…"));
    Corvale::CoordinatorState::setTranscriptionEngine(*coordinator, Corvale::TranscriptionEngine::murmuro);
    settle();
    // The preparing text follows the chosen transcription engine, and is read again after the
    // engine changes.
    EXPECT_EQ(page->preparingText()->text(), text("正在加载内置 Murmuro 英文模型…"));
    // A resume that transcribes the kept audio first says so.
    Corvale::CoordinatorState::setKeptAudioTranscription(*coordinator,
        Corvale::KeptAudioTranscription { Corvale::KeptAudioTranscription::Step::transcribing, 69s, false });
    // Kept audio being transcribed takes over the preparing text. Its 69 s are written as minutes
    // and seconds, 1 and 9.
    settle();
    EXPECT_EQ(page->preparingText()->text(), text("正在转写之前保留的 1 分 9 秒录音…"));

    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, false);
    settle();
    // No clock advance is needed here: the row hides as soon as preparation ends, with no fade-out
    // to wait for.
    EXPECT_TRUE(page->preparingRow()->isHidden()) << "it goes at once";
}

TEST_F(WorkdayViewTest, APreparationRestartedWithinTheDelayWaitsAgain)
{
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, true);
    settle();
    // 300 ms passes, preparation stops and starts again, and then another 300 ms passes. That is
    // 600 ms in all, but the row stays hidden.
    advance(300ms);
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, false);
    settle();
    Corvale::CoordinatorState::setIsPreparingCapture(*coordinator, true);
    settle();
    advance(300ms);
    EXPECT_TRUE(page->preparingRow()->isHidden());
    // Only 350 ms into the second preparation does the row show, so the delay restarts instead of
    // adding up.
    advance(50ms);
    EXPECT_TRUE(page->preparingRow()->isVisible());
}

// The page over a paused workday whose transducer kept 15 s of audio when
// its model stopped; loaded again, the model never answers that audio.
class WorkdayViewKeptAudioTest : public WorkdayViewTest {
protected:
    // The worker and the held recognition share these bounds, and the worker also takes
    // bounds.clock as its clock.
    Corvale::testing::HeldBounds bounds;
    Corvale::testing::HeldRecognition kept { bounds };
    // Counts calls to the transcriber. The calls come from the engine executor, not the test's
    // thread.
    std::atomic<int> recognitions { 0 };

    void SetUp() override
    {
        // The service is built here, before the coordinator exists, with a worker whose
        // transcriber is recognizer().
        env.murmuro = std::make_shared<Corvale::MurmuroTranscriptionService>(Corvale::testing::executors().engine,
            std::make_shared<Corvale::ParakeetWorker>(
                Corvale::testing::executors().engine, [this] { return recognizer(); }, bounds, bounds.clock));
        Corvale::runTask(env.murmuro->start([](const Corvale::TranscriptUpdate&) {}));
        // One 15 s buffer is fed in. Its single recognition fails because the model stopped, so
        // finish() leaves the whole buffer kept; the ASSERT checks this before any page is built.
        env.murmuro->consume(speech(), {});
        Corvale::runTask(env.murmuro->finish());
        ASSERT_EQ(env.murmuro->keptAudioDuration(), 15s);
        WorkdayViewTest::SetUp();
        const auto start = env.clock.now() - std::chrono::minutes(20);
        // A session is opened that started 20 minutes earlier with two turns. Those two turns are
        // what the review is later expected to offer.
        Corvale::AppCoordinatorTestAccess::openSession(
            *coordinator, start, Corvale::coordinator_testing::makeTurns(2, start));
        Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
        settle();
    }

    Corvale::ParakeetWorker::Transcriber recognizer()
    {
        return [this](const std::vector<float>&, const Platform::CancellationToken& cancellation) -> std::string {
            // The first call throws the stopped-model error, which is what leaves the audio kept.
            // Every later call hands the cancellation token to kept, so a cancel reaches it and
            // the test can read isCancelled().
            if (++recognitions == 1) {
                throw Platform::PlatformError("MLModel", Platform::ml::ModelLoadFailure::stoppedCode,
                    "Model /m/Encoder.mlmodelc/model.pt stopped: its process crashed (SIGSEGV)");
            }
            return kept(cancellation);
        };
    }

    // 15 s of speech ending in silence: one chunk.
    static Platform::audio::PCMBuffer speech()
    {
        // At 16000 Hz mono, 240000 frames make 15 s. The last 3200 frames (0.2 s) are zero, and
        // the rest alternate between +1000 and -1000.
        constexpr std::uint32_t frames = 240'000;
        Platform::audio::PCMBuffer buffer(
            Platform::audio::AudioFormat(Platform::audio::CommonFormat::pcmFormatInt16, 16000, 1, true), frames);
        std::int16_t* samples = buffer.int16ChannelData()[0];
        for (std::uint32_t i = 0; i < frames; ++i) {
            samples[i] = i >= frames - 3'200 ? 0 : static_cast<std::int16_t>(i % 2 == 0 ? 1000 : -1000);
        }
        // Sets the frame length to the full count once the samples are filled, so all 240000
        // frames count as content.
        buffer.setFrameLength(frames);
        return buffer;
    }
};

TEST_F(WorkdayViewKeptAudioTest, GivingUpTheKeptAudioOffersTheTurnsWithoutItAndStopsItsRecognition)
{
    QTest::mouseClick(button("开始复盘"), Qt::LeftButton);
    // Pressing finish while paused leads to transcribing the kept audio. The wait lasts until the
    // held recognition has begun and the row has shrunk to the single give-up button.
    ASSERT_TRUE(eventually([&] { return kept.began() && buttons().size() == 1; }))
        << "the kept audio is being transcribed";
    EXPECT_EQ(buttons(), (std::vector<ButtonLook> { { text("放弃这 15 秒录音"), true } }));

    QTest::mouseClick(button("放弃这 15 秒录音"), Qt::LeftButton);
    // The kept duration and the cancellation are read straight after the click and before stop(),
    // so they reflect the click alone.
    const std::chrono::milliseconds keptAfterClick = coordinator->capture().untranscribedAudio();
    const bool cancelledAtOnce = kept.isCancelled();
    // Whatever the click did, the recognition ends before the test does.
    env.murmuro->stop();

    EXPECT_EQ(keptAfterClick, 0ms) << "given up at the click";
    EXPECT_TRUE(cancelledAtOnce) << "its recognition is cancelled, not left to run on";
    // After giving up, the workday reaches turn selection with the session's two turns. There is
    // no selection notice, since the user chose to drop the audio.
    ASSERT_TRUE(eventually([&] { return coordinator->workdayState() == WorkdayState::selectingTurns; }));
    EXPECT_EQ(coordinator->turnsForReview().size(), 2u);
    EXPECT_EQ(coordinator->reviewSelectionNotice(), std::nullopt) << "the user decided";
}

TEST(ProcessingIndicatorView, PulsesBetweenItsEndsOnlyWhileShownStartingSmall)
{
    Corvale::ProcessingIndicatorView indicator;
    EXPECT_EQ(indicator.accessibleName(), text("正在处理麦克风输入"));
    // The pulse maps linearly between its ends: 0 gives scale 0.82 and opacity 0.55, and 1 gives
    // scale 1.18 and opacity 1.0.
    indicator.setPulse(0);
    EXPECT_DOUBLE_EQ(indicator.symbolScale(), 0.82);
    EXPECT_DOUBLE_EQ(indicator.symbolOpacity(), 0.55);
    indicator.setPulse(1);
    EXPECT_DOUBLE_EQ(indicator.symbolScale(), 1.18);
    EXPECT_DOUBLE_EQ(indicator.symbolOpacity(), 1.0);
    EXPECT_FALSE(indicator.isPulsing());

    // Pulsing starts only when the indicator is shown, and it starts from pulse 0.
    indicator.show();
    EXPECT_TRUE(indicator.isPulsing());
    EXPECT_DOUBLE_EQ(indicator.pulse(), 0.0) << "from the small end";
    indicator.hide();
    EXPECT_FALSE(indicator.isPulsing());
    // A value set while the indicator is hidden is discarded: showing it again resets the pulse to
    // 0.
    indicator.setPulse(0.7);
    indicator.show();
    EXPECT_DOUBLE_EQ(indicator.pulse(), 0.0) << "shown again, from the small end again";
}

// ---- The microphone-change alert

class WorkdayMicrophoneAlertTest : public WorkdayViewTest {
protected:
    // The workday is paused first and then the pending device name is set. Returns the page's
    // alert, or nullptr if the page raised none.
    Corvale::MicrophoneChangeAlert* raise(const std::optional<QString>& device)
    {
        Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
        Corvale::CoordinatorState::setPendingMicrophoneChangeName(*coordinator, device);
        settle();
        return page->microphoneAlert();
    }
};

TEST_F(WorkdayMicrophoneAlertTest, NamesTheNewDevice)
{
    Corvale::MicrophoneChangeAlert* alert = raise(QStringLiteral("<b>AirPods</b>"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), text("检测到麦克风变化"));
    EXPECT_EQ(alert->informativeText(),
        text("系统默认输入已变为“<b>AirPods</b>”。为避免静默切换采集来源，Corvale已暂停；确认后才会继续处理该设备。"));
    // Looks up the informative label by that object name. Its plain-text format makes the markup
    // in the name appear literally instead of being rendered.
    auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText) << "the device name is shown as it is";
    EXPECT_TRUE(alert->confirmButton()->isEnabled());
    EXPECT_EQ(alert->confirmButton()->text(), text("确认并继续"));
    EXPECT_EQ(alert->keepPausedButton()->text(), text("保持暂停"));
}

TEST_F(WorkdayMicrophoneAlertTest, NoDeviceLeftCanOnlyStayPaused)
{
    // The name passed here is the no-device placeholder. With it, confirming is disabled and only
    // keeping paused is possible.
    Corvale::MicrophoneChangeAlert* alert = raise(text("未找到可用麦克风"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->informativeText().contains(text("“未找到可用麦克风”")));
    EXPECT_FALSE(alert->confirmButton()->isEnabled());
    EXPECT_TRUE(alert->keepPausedButton()->isEnabled());
}

// A microphone plugged in while the alert is open renames the same alert,
// whose confirmation is then possible.
TEST_F(WorkdayMicrophoneAlertTest, AMicrophoneThatAppearsMakesTheAlertConfirmable)
{
    Corvale::MicrophoneChangeAlert* alert = raise(text("未找到可用麦克风"));
    ASSERT_NE(alert, nullptr);
    Corvale::CoordinatorState::setPendingMicrophoneChangeName(*coordinator, QStringLiteral("Headset Microphone"));
    settle();
    // Renaming the pending device updates the same alert object instead of opening a new one.
    EXPECT_EQ(page->microphoneAlert(), alert);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("“Headset Microphone”")));
    EXPECT_TRUE(alert->confirmButton()->isEnabled());
}

TEST_F(WorkdayMicrophoneAlertTest, EscapeKeepsTheWorkdayPaused)
{
    Corvale::MicrophoneChangeAlert* alert = raise(QStringLiteral("AirPods"));
    ASSERT_NE(alert, nullptr);
    // Escape answers the alert as "keep paused". The pending change is cleared, the left-paused
    // event is logged, the workday stays paused and the page drops the alert.
    QTest::keyClick(alert, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(coordinator->pendingMicrophoneChangeName());
    EXPECT_TRUE(env.coordinatorEvents().contains(QStringLiteral("microphone_change_left_paused")));
    EXPECT_EQ(coordinator->workdayState(), WorkdayState::paused);
    EXPECT_EQ(page->microphoneAlert(), nullptr) << "the alert goes with the pending change";
}

TEST_F(WorkdayMicrophoneAlertTest, ClosingTheWindowKeepsTheWorkdayPaused)
{
    Corvale::MicrophoneChangeAlert* alert = raise(QStringLiteral("AirPods"));
    ASSERT_NE(alert, nullptr);
    // Closing the window has the same effect as Escape: the pending change is cleared and the
    // left-paused event is logged.
    alert->close();
    settle();
    EXPECT_FALSE(coordinator->pendingMicrophoneChangeName());
    EXPECT_TRUE(env.coordinatorEvents().contains(QStringLiteral("microphone_change_left_paused")));
}

// A gate that replaces the page (sign-in, ownership) hides it without
// deleting it: the alert must not stay above the gate, where confirming
// would resume capture, and it comes back with the page.
TEST_F(WorkdayMicrophoneAlertTest, ThePageGoingOffScreenWithdrawsTheAlertUnanswered)
{
    ASSERT_NE(raise(QStringLiteral("AirPods")), nullptr);
    page->hide();
    settle();
    EXPECT_EQ(page->microphoneAlert(), nullptr);
    // All top-level widgets are scanned, so an alert that lost its link to the page but stayed on
    // screen would still be caught.
    const auto alerts = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(alerts.begin(), alerts.end(), [](QWidget* widget) {
        return widget->isVisible() && qobject_cast<Corvale::MicrophoneChangeAlert*>(widget) != nullptr;
    }));
    EXPECT_EQ(coordinator->pendingMicrophoneChangeName(), QStringLiteral("AirPods")) << "still to be answered";
    // Withdrawing the alert is not an answer: the pending name remains and no left-paused event is
    // logged.
    EXPECT_FALSE(env.coordinatorEvents().contains(QStringLiteral("microphone_change_left_paused")));

    page->show();
    settle();
    // When the page is shown again, the alert comes back for the change that is still pending.
    ASSERT_NE(page->microphoneAlert(), nullptr);
    EXPECT_TRUE(page->microphoneAlert()->isVisible());
}

TEST_F(WorkdayMicrophoneAlertTest, ConfirmingTakesTheNewDeviceAndResumes)
{
    Corvale::MicrophoneChangeAlert* alert = raise(QStringLiteral("AirPods"));
    ASSERT_NE(alert, nullptr);
    // Confirming clears the pending change without logging a left-paused event. The resume it
    // starts meets the harness's refused input, so success is read from the resulting capture
    // error.
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(coordinator->pendingMicrophoneChangeName());
    EXPECT_FALSE(env.coordinatorEvents().contains(QStringLiteral("microphone_change_left_paused")));
    EXPECT_EQ(coordinator->selectedMicrophone(), QStringLiteral("USB Microphone"));
    // The harness's input refuses to start: the resume ends in an error.
    EXPECT_TRUE(eventually([&] { return coordinator->captureErrorMessage().has_value(); }))
        << "confirming resumes capture";
}

} // namespace workday_view_tests

namespace workday_view_tests {

// The content's left edge and width as the user sees them.
struct ContentPlace {
    int left;
    int width;
    bool operator==(const ContentPlace&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ContentPlace& place)
    {
        // Printing support so gtest can show a place when a comparison fails.
        return out << "left " << place.left << ", width " << place.width;
    }
};

ContentPlace placeOf(const QWidget& content, const QWidget& page)
{
    // The content's origin is mapped into page coordinates. Only x and the width are kept, because
    // vertical movement is expected while the transcript grows.
    return { content.mapTo(&page, QPoint(0, 0)).x(), content.width() };
}

TEST_F(WorkdayViewTest, TheContentStaysPutWhileTheLiveLineBringsAndTakesTheScrollBar)
{
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    settle();
    // Just tall enough for the page without the live line: the line's
    // arrival makes the page scroll.
    page->resize(760, page->sizeHint().height() + 4);
    settle();
    ASSERT_FALSE(page->scrollArea()->verticalScrollBar()->isVisible());
    const ContentPlace before = placeOf(*page->timeline(), *page);

    bool barShown = false;
    for (int sentence = 0; sentence < 3; ++sentence) {
        // Each sentence first appears as a partial line and then becomes final with the turn count
        // raised. The content's left edge and width are checked at both steps.
        Corvale::CoordinatorState::setLatestTranscript(
            *coordinator, text("and the second point I wanted to raise is about the onboarding"));
        Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, false);
        settle();
        barShown = barShown || page->scrollArea()->verticalScrollBar()->isVisible();
        EXPECT_EQ(placeOf(*page->timeline(), *page), before) << "while recognising sentence " << sentence;

        Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, true);
        Corvale::CoordinatorState::setSpeechTurnCount(*coordinator, sentence + 1);
        settle();
        EXPECT_EQ(placeOf(*page->timeline(), *page), before) << "after sentence " << sentence;
    }
    // barShown shows the scroll bar did appear at least once. Without it, an unchanged content
    // place would prove nothing.
    EXPECT_TRUE(barShown) << "the live line never made the page scroll; the test shows nothing";
}

TEST_F(WorkdayViewTest, TheButtonsAndTheErrorStayInViewWhenThePageScrolls)
{
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::paused);
    Corvale::CoordinatorState::setCaptureErrorMessage(
        *coordinator, text("无法启动音频采集：所选输入设备已断开。请检查麦克风连接后再试一次。"));
    // 700 by 420 with a long error is short enough to scroll, which the ASSERT confirms before any
    // checks.
    page->resize(700, 420);
    settle();
    ASSERT_GT(page->scrollArea()->verticalScrollBar()->maximum(), 0) << "the page should scroll at this height";

    std::vector<QWidget*> mustShow { page->errorBanner() };
    for (QAbstractButton* button : page->controlButtons()) {
        mustShow.push_back(button);
    }
    for (QWidget* widget : mustShow) {
        const QRect shown(widget->mapTo(page.get(), QPoint(0, 0)), widget->size());
        // Each button and the error banner must lie wholly inside the page's own rect, wherever
        // the scroll position is.
        EXPECT_TRUE(page->rect().contains(shown)) << widget->metaObject()->className() << " is cut or hidden";
        EXPECT_TRUE(widget->isVisible());
    }
}

// How far the end of the transcript list lies below the bottom of what the
// page shows: 0 or less while the end is in view.
int transcriptEndBelowPage(const WorkdayView& page)
{
    // The list's bottom-left corner is mapped into viewport coordinates, and the viewport height
    // is subtracted. For example, a list bottom at 450 in a 380-high viewport gives 70, while 360
    // gives -20 (in view).
    const QWidget& list = *page.timeline()->list();
    const QWidget& port = *page.scrollArea()->viewport();
    return list.mapTo(&port, QPoint(0, list.height())).y() - port.height();
}

// A window too short for the page with its least list: the page scrolls to
// the list's end with each new turn and as lines come and go, but not once
// the user has scrolled it away, until the next turn.
TEST_F(WorkdayViewTest, AShortPageFollowsTheNewestTurnUntilTheUserScrollsItAway)
{
    const auto start = env.clock.now() - 20min;
    std::vector<Corvale::SpeechTurn> turns = Corvale::coordinator_testing::makeTurns(3, start);
    // publish() reopens the session with the whole turns vector and marks the latest transcript
    // final, so each call publishes the list as it stands.
    const auto publish = [&] {
        Corvale::AppCoordinatorTestAccess::openSession(*coordinator, start, turns);
        Corvale::CoordinatorState::setSpeechTurnCount(*coordinator, static_cast<int>(turns.size()));
        Corvale::CoordinatorState::setIsLatestTranscriptFinal(*coordinator, true);
        settle();
    };
    Corvale::CoordinatorState::setWorkdayState(*coordinator, WorkdayState::capturing);
    // Capturing with a focus panel and a 700 by 400 window makes the page scroll, which the ASSERT
    // confirms.
    Corvale::CoordinatorState::setNextFocusType(*coordinator, Corvale::IssueType::allCases().front());
    page->resize(700, 400);
    publish();
    QScrollBar& bar = *page->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0) << "the page should scroll at this height";
    EXPECT_LE(transcriptEndBelowPage(*page), 0) << "when the list came";

    Corvale::CoordinatorState::setCaptureErrorMessage(
        *coordinator, text("无法启动音频采集：所选输入设备已断开。请检查麦克风连接后再试一次。"));
    settle();
    // The error banner takes height from the page, yet the view stays at the list's end.
    EXPECT_LE(transcriptEndBelowPage(*page), 0) << "when the error took height from the page";

    // The user turns the wheel to read the top of the page.
    QWheelEvent wheel(QPointF(20, 20), page->scrollArea()->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
        QPoint(0, 10 * 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle delta of (0, 1200) is ten wheel notches, and a positive y scrolls toward the top.
    // The event goes straight to the viewport.
    QApplication::sendEvent(page->scrollArea()->viewport(), &wheel);
    settle();
    ASSERT_EQ(bar.value(), 0);
    Corvale::CoordinatorState::setLastTranscriptSavedAt(*coordinator, env.clock.now());
    settle();
    // A newer save time leaves the bar at 0: the scroll position the user chose is kept.
    EXPECT_EQ(bar.value(), 0) << "a new line leaves the page where the user put it";

    turns.push_back(Corvale::SpeechTurn {
        Platform::Uuid::random(), start + 10min, 900, QStringLiteral("One more thing before we go."), std::nullopt });
    // Appending a fourth turn and publishing again scrolls the page back to the list's end. The
    // list also runs its own scroll animation toward its end.
    publish();
    const QPropertyAnimation& listScroll = *page->timeline()->list()->scrollAnimation();
    EXPECT_GT(bar.value(), 0);
    EXPECT_LE(transcriptEndBelowPage(*page), 0) << "a new turn brings the page back to it";
    EXPECT_NE(listScroll.state(), QAbstractAnimation::Stopped) << "the list itself eases to its end";
}

} // namespace workday_view_tests

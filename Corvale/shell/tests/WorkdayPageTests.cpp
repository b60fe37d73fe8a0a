/*
 * Tests the workday page's static functions: the status line for each state, the texts shown while
 * audio the transducer kept is transcribed, the controls for each state, preparation and start
 * permission, and the texts of the microphone line, local saving and the microphone change alert.
 * Each returns plain values, which are compared field by field or as whole vectors. Several take
 * an optional KeptAudioTranscription which, when given, changes the status, preparing text or
 * controls in the cases checked.
 */
#include "Corvale/shell/WorkdayPage.h"

#include <gtest/gtest.h>

namespace workday_page_tests {

using Corvale::KeptAudioTranscription;
using Corvale::TranscriptionEngine;
using Corvale::WorkdayPage;
using Corvale::WorkdayState;
using Action = WorkdayPage::Action;
using Control = WorkdayPage::Control;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(WorkdayPage, TheStatusLineLeadsWithThePulseOnlyWhileCapturing)
{
    struct Case {
        WorkdayState state;
        const char* statusText;
        const char* symbol;
        bool pulses;
    };
    // The coordinator's words and symbols for the states the page shows.
    const Case cases[] = {
        { WorkdayState::ready, "可以开始实时转写", "waveform.circle", false },
        { WorkdayState::capturing, "正在处理所选麦克风", "waveform.circle.fill", true },
        { WorkdayState::paused, "实时转写已暂停", "pause.circle.fill", false },
        { WorkdayState::finishing, "正在完成最后一段转写", "waveform.circle.fill", false },
        { WorkdayState::selectingTurns, "选择要用于复盘的转写", "waveform.circle", false },
    };
    for (const Case& c : cases) {
        // The status text is passed in and returned unchanged; the state decides only the pulse
        // and whether the symbol is kept.
        const auto line = WorkdayPage::statusLine(c.state, text(c.statusText), QString::fromLatin1(c.symbol));
        EXPECT_EQ(line.showsProcessingIndicator, c.pulses) << c.statusText;
        EXPECT_EQ(line.text, text(c.statusText));
        // While the line pulses, the symbol is empty, so the indicator alone leads the line.
        EXPECT_EQ(line.symbol, c.pulses ? QString() : QString::fromLatin1(c.symbol)) << c.statusText;
    }
}

// A finish, and a resume before capture goes on, may wait for the audio the
// transducer kept: the page says what they wait for and how long it is.
TEST(WorkdayPage, WhileKeptAudioIsTranscribedThePageSaysSoAndHowLongItIs)
{
    using Step = KeptAudioTranscription::Step;
    // 85 s is shown as 1 minute 25 seconds (85 = 60 + 25), and 15 s as seconds alone.
    const KeptAudioTranscription loading { Step::loadingModels, std::chrono::seconds(85), true };
    const KeptAudioTranscription transcribing { Step::transcribing, std::chrono::seconds(15), false };
    const QString loadingText = text("正在重新加载内置 Murmuro 英文模型，以转写之前保留的 1 分 25 秒录音…");
    const QString transcribingText = text("正在转写之前保留的 15 秒录音…");

    // With kept audio, the finishing status text is replaced by the kept-audio text for its step.
    EXPECT_EQ(WorkdayPage::statusLine(WorkdayState::finishing, text("正在完成最后一段转写"),
                  QStringLiteral("waveform.circle.fill"), loading)
                  .text,
        loadingText);
    EXPECT_EQ(WorkdayPage::statusLine(WorkdayState::finishing, text("正在完成最后一段转写"),
                  QStringLiteral("waveform.circle.fill"), transcribing)
                  .text,
        transcribingText);
    // With kept audio the engine does not matter: apple still gets the kept-audio text.
    EXPECT_EQ(WorkdayPage::preparingText(TranscriptionEngine::apple, transcribing), transcribingText)
        << "a resume transcribes it before the engine chosen starts";
    EXPECT_EQ(WorkdayPage::preparingText(TranscriptionEngine::murmuro, loading), loadingText);
}

TEST(WorkdayPage, TheControlsFollowTheStateAndOnlyTheStartButtonWaitsForPreparation)
{
    struct Case {
        const char* name;
        WorkdayState state;
        bool preparing;
        bool canStart;
        std::vector<Control> controls;
    };
    // The fields are action, title, a flag, and last the enabled flag; start and startDisabled
    // differ only in that last field.
    const Control start { Action::start, text("开始"), true, true };
    const Control startDisabled { Action::start, text("开始"), true, false };
    const Control preparing { Action::start, text("准备中…"), true, false };
    const std::vector<Control> capturing {
        { Action::pause, text("暂停"), false, true },
        { Action::finish, text("开始复盘"), true, true },
    };
    const std::vector<Control> paused {
        { Action::resume, text("继续"), true, true },
        { Action::finish, text("开始复盘"), false, true },
        { Action::startFresh, text("重新开始"), false, true },
    };
    // Preparation swaps the start button for a disabled one with the preparing title, whatever
    // canStart says. The capturing and paused controls ignore both flags, and the four other
    // states show no controls.
    const Case cases[] = {
        { "ready", WorkdayState::ready, false, true, { start } },
        { "ready, start refused", WorkdayState::ready, false, false, { startDisabled } },
        { "ready, preparing", WorkdayState::ready, true, true, { preparing } },
        { "ready, preparing and refused", WorkdayState::ready, true, false, { preparing } },
        { "capturing", WorkdayState::capturing, false, true, capturing },
        { "capturing, preparing", WorkdayState::capturing, true, false, capturing },
        { "paused", WorkdayState::paused, false, true, paused },
        { "paused while a resume prepares", WorkdayState::paused, true, false, paused },
        { "finishing", WorkdayState::finishing, false, true, {} },
        { "selecting turns", WorkdayState::selectingTurns, false, true, {} },
        { "setup required", WorkdayState::setupRequired, false, true, {} },
        { "completed", WorkdayState::completed, false, true, {} },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WorkdayPage::controls(c.state, c.preparing, c.canStart), c.controls) << c.name;
    }

    // The one control while the last results are awaited: the user may
    // give up the kept audio a finish waits to transcribe.
    using Step = KeptAudioTranscription::Step;
    // The title names the kept duration, 15 seconds here.
    const std::vector<Control> giveUp { { Action::giveUpKeptAudio, text("放弃这 15 秒录音"), false, true } };
    // Only the loadingModels case with its flag true offers giving up; the transcribing case with
    // the flag false shows no controls.
    EXPECT_EQ(WorkdayPage::controls(WorkdayState::finishing, false, true,
                  KeptAudioTranscription { Step::loadingModels, std::chrono::seconds(15), true }),
        giveUp);
    EXPECT_EQ(WorkdayPage::controls(WorkdayState::finishing, false, true,
                  KeptAudioTranscription { Step::transcribing, std::chrono::seconds(15), false }),
        std::vector<Control> {});
}

TEST(WorkdayPage, TheMicrophoneLineAndPreparingTextName)
{
    // The device name, a newline, then a fixed second line.
    EXPECT_EQ(WorkdayPage::microphoneLine(text("USB Microphone")),
        text("麦克风：USB Microphone\n仅处理本机麦克风 · 可随时暂停"));
    // Without kept audio, the preparing text depends only on the engine.
    EXPECT_EQ(WorkdayPage::preparingText(TranscriptionEngine::murmuro), text("正在加载内置 Murmuro 英文模型…"));
    EXPECT_EQ(WorkdayPage::preparingText(TranscriptionEngine::apple), text("正在准备本机英文转写…"));
}

TEST(WorkdayPage, TheLocalSavingLineStandsOnlyWhileTheDayCannotBeSaved)
{
    EXPECT_EQ(WorkdayPage::localSavingLine(std::nullopt), std::nullopt);
    // The reason is appended straight after a fixed sentence, with no separator.
    EXPECT_EQ(WorkdayPage::localSavingLine(text("请在系统的密钥环中创建或解锁“登录”密钥环。")),
        text("本机加密保存不可用：实时转写可以照常进行，但文字不会保存，退出后会丢失。"
             "请在系统的密钥环中创建或解锁“登录”密钥环。"));
}

TEST(WorkdayPage, TheMicrophoneChangeAlertNamesTheDeviceAndCannotConfirmNoDevice)
{
    EXPECT_EQ(WorkdayPage::microphoneChangeTitle(), text("检测到麦克风变化"));
    EXPECT_EQ(WorkdayPage::microphoneChangeMessage(text("AirPods")),
        text("系统默认输入已变为“AirPods”。为避免静默切换采集来源，Corvale已暂停；确认后才会继续处理该设备。"));
    // A missing device name is replaced by a fixed fallback name in the same message.
    EXPECT_EQ(WorkdayPage::microphoneChangeMessage(std::nullopt),
        text("系统默认输入已变为“未知设备”。为避免静默切换采集来源，Corvale已暂停；确认后才会继续处理该设备。"));

    EXPECT_TRUE(WorkdayPage::canConfirmMicrophoneChange(text("AirPods")));
    EXPECT_TRUE(WorkdayPage::canConfirmMicrophoneChange(std::nullopt));
    // Only the coordinator's exact no-microphone text blocks confirming; a missing name can still
    // be confirmed.
    EXPECT_FALSE(WorkdayPage::canConfirmMicrophoneChange(text("未找到可用麦克风")));
    EXPECT_TRUE(WorkdayPage::canConfirmMicrophoneChange(text("未找到可用麦克风 ")))
        << "only the coordinator's exact text means no device is left";
}

} // namespace workday_page_tests

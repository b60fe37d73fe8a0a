/*
 * Builds the texts and control descriptions of the live workday page from the coordinator's
 * values. Every function is static and keeps no state, so the page redraws by calling them again
 * with current values. The status line, the controls row and the preparing text all change their
 * wording while a finish or resume works on kept audio, and they share keptAudioText for that.
 */
#include "Corvale/shell/WorkdayPage.h"

#include "Corvale/capture/AudioLengthText.h"
#include "Corvale/shell/StartFreshSessionConfirmation.h"

namespace Corvale {

QString WorkdayPage::title()
{
    return QStringLiteral("实时转写");
}

WorkdayPage::StatusLine WorkdayPage::statusLine(WorkdayState state, const QString& statusText,
    const QString& menuBarSymbol, const std::optional<KeptAudioTranscription>& keptAudio)
{
    if (state == WorkdayState::capturing) {
        // While capturing, the indicator takes the symbol's place, so the symbol stays empty and
        // any kept audio is ignored.
        return { .showsProcessingIndicator = true, .symbol = {}, .text = statusText };
    }
    // The kept-audio wording applies only while finishing. In any other state the coordinator's
    // text shows even when keptAudio is set.
    const bool finishingKeptAudio = state == WorkdayState::finishing && keptAudio;
    return { .showsProcessingIndicator = false,
        .symbol = menuBarSymbol,
        .text = finishingKeptAudio ? keptAudioText(*keptAudio) : statusText };
}

QString WorkdayPage::microphoneLine(const QString& selectedMicrophone)
{
    return QStringLiteral("麦克风：") + selectedMicrophone + QStringLiteral("\n仅处理本机麦克风 · 可随时暂停");
}

std::optional<QString> WorkdayPage::localSavingLine(const std::optional<QString>& localSavingUnavailableReason)
{
    if (!localSavingUnavailableReason) {
        return std::nullopt;
    }
    return QStringLiteral("本机加密保存不可用：实时转写可以照常进行，但文字不会保存，退出后会丢失。")
        + *localSavingUnavailableReason;
}

QString WorkdayPage::lostKeyDismissTitle()
{
    return QStringLiteral("知道了");
}

std::vector<WorkdayPage::Control> WorkdayPage::controls(
    WorkdayState state, bool isPreparingCapture, bool canStart, const std::optional<KeptAudioTranscription>& keptAudio)
{
    // Pause uses the same finish title in capturing and paused, but the button is prominent only
    // while capturing.
    const QString finishTitle = QStringLiteral("开始复盘");
    switch (state) {
    case WorkdayState::ready:
        // There is one button. While a preparation runs it reads "准备中…" and is disabled, and it is
        // also disabled when canStart is false.
        return { { .action = Action::start,
            .title = isPreparingCapture ? QStringLiteral("准备中…") : QStringLiteral("开始"),
            .prominent = true,
            .enabled = canStart && !isPreparingCapture } };
    case WorkdayState::capturing:
        return {
            { .action = Action::pause, .title = QStringLiteral("暂停"), .prominent = false, .enabled = true },
            { .action = Action::finish, .title = finishTitle, .prominent = true, .enabled = true },
        };
    case WorkdayState::paused:
        // Only the start button waits for a preparation: the coordinator
        // refuses a resume while one runs.
        return {
            { .action = Action::resume, .title = QStringLiteral("继续"), .prominent = true, .enabled = true },
            { .action = Action::finish, .title = finishTitle, .prominent = false, .enabled = true },
            { .action = Action::startFresh,
                .title = StartFreshSessionConfirmation::buttonTitle(),
                .prominent = false,
                .enabled = true },
        };
    case WorkdayState::finishing:
        // Nothing else can be pressed while the last results are awaited.
        if (keptAudio && keptAudio->canBeGivenUp) {
            // Appears only when kept audio exists and may be given up; otherwise finishing offers
            // nothing. The title includes the audio's length from AudioLengthText.
            return { { .action = Action::giveUpKeptAudio,
                .title = QStringLiteral("放弃这 %1录音").arg(AudioLengthText::of(keptAudio->length)),
                .prominent = false,
                .enabled = true } };
        }
        break;
    // These states offer no controls. Listing them keeps the switch covering every state.
    case WorkdayState::setupRequired:
    case WorkdayState::selectingTurns:
    case WorkdayState::completed:
        break;
    }
    return {};
}

QString WorkdayPage::preparingText(TranscriptionEngine engine, const std::optional<KeptAudioTranscription>& keptAudio)
{
    // Kept audio takes precedence over the engine's wording.
    if (keptAudio) {
        return keptAudioText(*keptAudio);
    }
    return engine == TranscriptionEngine::murmuro ? QStringLiteral("正在加载内置 Murmuro 英文模型…")
                                                  : QStringLiteral("正在准备本机英文转写…");
}

QString WorkdayPage::keptAudioText(const KeptAudioTranscription& keptAudio)
{
    const QString length = AudioLengthText::of(keptAudio.length);
    // Only loadingModels gets its own sentence. Transcribing breaks out to the general sentence
    // after the switch.
    switch (keptAudio.step) {
    case KeptAudioTranscription::Step::loadingModels:
        return QStringLiteral("正在重新加载内置 Murmuro 英文模型，以转写之前保留的 %1录音…").arg(length);
    case KeptAudioTranscription::Step::transcribing:
        break;
    }
    return QStringLiteral("正在转写之前保留的 %1录音…").arg(length);
}

QString WorkdayPage::microphoneChangeTitle()
{
    return QStringLiteral("检测到麦克风变化");
}

QString WorkdayPage::microphoneChangeMessage(const std::optional<QString>& pendingMicrophoneChangeName)
{
    // A missing name reads "未知设备" inside the quotes.
    return QStringLiteral("系统默认输入已变为“") + pendingMicrophoneChangeName.value_or(QStringLiteral("未知设备"))
        + QStringLiteral("”。为避免静默切换采集来源，Corvale已暂停；确认后才会继续处理该设备。");
}

QString WorkdayPage::confirmMicrophoneChangeTitle()
{
    return QStringLiteral("确认并继续");
}

QString WorkdayPage::keepMicrophoneChangePausedTitle()
{
    return QStringLiteral("保持暂停");
}

bool WorkdayPage::canConfirmMicrophoneChange(const std::optional<QString>& pendingMicrophoneChangeName)
{
    // Only that exact name blocks confirmation. A missing name compares unequal, so it can still
    // be confirmed.
    return pendingMicrophoneChangeName != QStringLiteral("未找到可用麦克风");
}

QString WorkdayPage::processingIndicatorLabel()
{
    return QStringLiteral("正在处理麦克风输入");
}

} // namespace Corvale

/*
 * Supplies the Settings form's fixed texts as static strings and derives the few that depend on
 * state: picker rows marked unavailable, the notes explaining why, enabled flags, the version line
 * and the export result sentence. Voice and engine rows reuse their unavailable-reason functions,
 * so a row's mark and the note under the picker always agree. Every function is static and keeps
 * nothing, so callers may ask again whenever the availability, workday state or capture flags
 * change.
 */
#include "Corvale/library-ui/PrivacySettingsContent.h"

#include "Corvale/capture/BundledMurmuroModels.h"

namespace Corvale {

namespace {

// An information entry as the version line shows it.
QString privacySettingsVersionEntry(const std::optional<std::string>& entry)
{
    // A missing entry shows as an em dash rather than an empty string, so the parentheses of the
    // version line never stand empty.
    return entry ? QString::fromStdString(*entry) : QStringLiteral("\u2014");
}

// A voice that cannot speak is recommended to nobody.
QString unrecommendedLabel(const SpeechVoiceOption& voice)
{
    // Only a suffix at the very end is removed, and only once; a description without it passes
    // through unchanged, and the label is built from a new option, leaving the caller's voice as
    // it was.
    const QString recommendation = QStringLiteral(" · 推荐");
    QString description = voice.description;
    if (description.endsWith(recommendation)) {
        description.chop(recommendation.size());
    }
    return SpeechVoiceOption { voice.id, voice.name, description }.label();
}

} // namespace

QString PrivacySettingsContent::windowTitle()
{
    return QStringLiteral("设置");
}

// ---- 1. Practice voice.

QString PrivacySettingsContent::voiceHeader()
{
    return QStringLiteral("例句朗读");
}

QString PrivacySettingsContent::voicePickerTitle()
{
    return QStringLiteral("英文人声");
}

std::vector<SettingsPickerRow<QString>> PrivacySettingsContent::voiceRows(
    const QList<SpeechVoiceOption>& voices, KokoroAvailability availability)
{
    // The reason does not depend on the voice, so it is asked once: either every row is marked
    // unavailable or none is.
    const bool unavailable = voiceUnavailableReason(availability).has_value();
    std::vector<SettingsPickerRow<QString>> rows;
    for (const SpeechVoiceOption& voice : voices) {
        rows.push_back(
            { voice.id, unavailable ? unrecommendedLabel(voice) + QStringLiteral("（不可用）") : voice.label() });
    }
    return rows;
}

std::optional<QString> PrivacySettingsContent::voiceUnavailableReason(KokoroAvailability availability)
{
    // Before the first look nothing is known, and nothing is said.
    if (availability != KokoroAvailability::modelMissing) {
        return std::nullopt;
    }
    // The reason ends with the shared instructions for making the models, so the voice and engine
    // notes give the same steps.
    return QStringLiteral("本机没有 Kokoro 模型。") + QString::fromStdString(BundledMurmuroModels::howToMakeModels());
}

std::optional<QString> PrivacySettingsContent::voiceUnavailableNote(KokoroAvailability availability)
{
    const std::optional<QString> reason = voiceUnavailableReason(availability);
    if (!reason) {
        return std::nullopt;
    }
    // The note wraps the reason between a lead-in and a closing sentence; it is none exactly when
    // the reason is none, so the note appears exactly when the rows are marked.
    return QStringLiteral("Kokoro 人声暂不能选择：") + *reason + QStringLiteral("在此之前，例句由系统人声朗读。");
}

QString PrivacySettingsContent::previewButtonTitle()
{
    return QStringLiteral("试听人声");
}

bool PrivacySettingsContent::isPreviewEnabled(const QString& voiceIdentifier, bool isPreparingPracticeVoice)
{
    // An empty identifier means no voice is chosen; both conditions must hold, so the button stays
    // off during preparation even with a voice picked.
    return !voiceIdentifier.isEmpty() && !isPreparingPracticeVoice;
}

QString PrivacySettingsContent::preparingVoiceText()
{
    return QStringLiteral("正在生成语音…");
}

QString PrivacySettingsContent::voiceCaption()
{
    return QStringLiteral("在本机生成语音，无需联网。");
}

// ---- 2. Transcription.

QString PrivacySettingsContent::transcriptionHeader()
{
    return QStringLiteral("转写");
}

QString PrivacySettingsContent::enginePickerTitle()
{
    return QStringLiteral("转写方式");
}

std::vector<SettingsPickerRow<TranscriptionEngine>> PrivacySettingsContent::engineRows(
    const MurmuroModelsStatus& murmuroModels)
{
    std::vector<SettingsPickerRow<TranscriptionEngine>> rows;
    // Each engine is checked on its own, so only an engine with a reason gets the unavailable
    // suffix; the others keep their plain label.
    for (const TranscriptionEngine engine : TranscriptionEngineCases::allCases) {
        const bool unavailable = engineUnavailableReason(engine, murmuroModels).has_value();
        rows.push_back({ engine, unavailable ? label(engine) + QStringLiteral("（不可用）") : label(engine) });
    }
    return rows;
}

std::optional<QString> PrivacySettingsContent::engineUnavailableReason(
    TranscriptionEngine engine, const MurmuroModelsStatus& murmuroModels)
{
    // The system recogniser needs nothing of ours; the transducer needs the
    // models the user makes.
    if (engine != TranscriptionEngine::murmuro || !murmuroModels.isMissing()) {
        return std::nullopt;
    }
    // The status's own problem text comes first, then the shared instructions for making the
    // models.
    return murmuroModels.problem + QString::fromStdString(BundledMurmuroModels::howToMakeModels());
}

std::optional<QString> PrivacySettingsContent::engineUnavailableNote(const MurmuroModelsStatus& murmuroModels)
{
    // The first engine in declaration order with a reason names the note; since only murmuro can
    // have a reason, at most one engine is ever named.
    for (const TranscriptionEngine engine : TranscriptionEngineCases::allCases) {
        if (const std::optional<QString> reason = engineUnavailableReason(engine, murmuroModels)) {
            return label(engine) + QStringLiteral("暂不能选择：") + *reason;
        }
    }
    return std::nullopt;
}

bool PrivacySettingsContent::isEnginePickerEnabled(WorkdayState workdayState, bool isPreparingCapture)
{
    // Among workday states only capturing locks the picker; any other state leaves it enabled
    // unless a capture start is being prepared.
    return workdayState != WorkdayState::capturing && !isPreparingCapture;
}

QString PrivacySettingsContent::engineCaption()
{
    return QStringLiteral("在本机离线转写。更改在下次开始或继续录音时生效。");
}

// ---- 3. and 6. The expandable rows.

QString PrivacySettingsContent::disclosureSymbol(bool expanded)
{
    // Returns symbol names, not display text: down while expanded, right while collapsed.
    return expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
}

QString PrivacySettingsContent::advancedReviewTitle()
{
    return QStringLiteral("高级复盘设置");
}

QString PrivacySettingsContent::feedbackNote()
{
    return QStringLiteral("你的反馈会帮助调整后续建议。");
}

QString PrivacySettingsContent::maintenanceTitle()
{
    return QStringLiteral("维护与诊断");
}

// ---- 4. Privacy.

QString PrivacySettingsContent::privacyHeader()
{
    return QStringLiteral("隐私与使用说明");
}

QString PrivacySettingsContent::cloudSwitchTitle()
{
    return QStringLiteral("允许云端 AI 分析");
}

QString PrivacySettingsContent::cloudCaption()
{
    return QStringLiteral("关闭后不再发起云端分析。已经发给 AI 的复盘无法撤回；生成成功仍会保存结果。");
}

QString PrivacySettingsContent::privacyDetailsTitle()
{
    return QStringLiteral("隐私与使用条款…");
}

QString PrivacySettingsContent::revokeConsentTitle()
{
    return QStringLiteral("撤回转写使用确认…");
}

SettingsAlertContent PrivacySettingsContent::revocationAlert()
{
    return SettingsAlertContent {
        .title = QStringLiteral("撤回转写使用确认？"),
        .message = QStringLiteral("将停止转写和分析、关闭云端分析。已保存的内容不会删除；再次转写前需要重新确认。"),
        .confirmTitle = QStringLiteral("撤回并停止"),
    };
}

// ---- 5. About and help.

QString PrivacySettingsContent::aboutHeader()
{
    return QStringLiteral("关于与帮助");
}

QString PrivacySettingsContent::supportLinkTitle(const QString& supportEmail)
{
    return QStringLiteral("联系支持：") + supportEmail;
}

QString PrivacySettingsContent::checkForUpdatesTitle()
{
    return QStringLiteral("检查更新…");
}

QString PrivacySettingsContent::betaUpdatesTitle()
{
    return QStringLiteral("接收测试版更新");
}

QString PrivacySettingsContent::versionLine(const Platform::AppInfo& info)
{
    // Each entry goes through the missing-entry fallback separately, so a missing build still
    // shows the short version, and the other way round.
    return QStringLiteral("版本 ") + privacySettingsVersionEntry(info.shortVersionString()) + QStringLiteral("（")
        + privacySettingsVersionEntry(info.buildVersion()) + QStringLiteral("）");
}

// ---- 6. Maintenance.

QString PrivacySettingsContent::exportTitle()
{
    return QStringLiteral("导出日志…");
}

QString PrivacySettingsContent::exportCaption()
{
    return QStringLiteral("用于排查问题，不含录音、转写内容、邮箱或密钥。");
}

std::optional<QString> PrivacySettingsContent::exportMessage(std::optional<bool> exported)
{
    // An empty optional means no save finished; true and false then choose the success or the
    // failure sentence.
    if (!exported) {
        return std::nullopt;
    }
    return *exported ? QStringLiteral("日志已导出；只有你主动分享时才会发送。")
                     : QStringLiteral("无法导出日志，请选择其他保存位置后重试。");
}

QString PrivacySettingsContent::restoreTitle()
{
    return QStringLiteral("恢复默认设置…");
}

bool PrivacySettingsContent::isRestoreEnabled(bool isPreparingCapture, bool isFinalizingCapture)
{
    // Only capture preparation and finalisation block restoring; a capture that is simply running
    // leaves it enabled.
    return !isPreparingCapture && !isFinalizingCapture;
}

QString PrivacySettingsContent::restoreCaption()
{
    return QStringLiteral("重置偏好和使用授权，保留转写、历史复盘和收藏。");
}

SettingsAlertContent PrivacySettingsContent::restoreAlert()
{
    return SettingsAlertContent {
        .title = QStringLiteral("恢复默认设置？"),
        .message = QStringLiteral("将停止当前转写、分析和播放，重置转写方式、人声、高级参数、个性化规则及调试设置，"
                                  "并撤回转写和云端授权。\n\n"
                                  "转写、历史复盘和收藏不会删除。下次使用需重新确认；系统的麦克风权限不受影响。"),
        .confirmTitle = QStringLiteral("恢复默认"),
    };
}

// ---- 7. Destructive.

QString PrivacySettingsContent::dangerHeader()
{
    return QStringLiteral("危险操作");
}

QString PrivacySettingsContent::deleteTodayTitle()
{
    return QStringLiteral("删除今天的数据…");
}

QString PrivacySettingsContent::deleteAllTitle()
{
    return QStringLiteral("删除本机转写和复盘历史…");
}

SettingsAlertContent PrivacySettingsContent::deletionAlert(DeletionTarget target)
{
    // Any target other than all gets the today alert below.
    if (target == DeletionTarget::all) {
        return SettingsAlertContent {
            .title = QStringLiteral("删除本机转写和复盘历史？"),
            .message = QStringLiteral("这会永久删除本机保存的转写、历史复盘、收藏、个性化规则和诊断日志，无法撤销。"
                                      "不会删除账号、云端内容或任务恢复记录；进行中的云端复盘须先处理。"),
            .confirmTitle = QStringLiteral("删除"),
            .confirmIsDestructive = true,
        };
    }
    // Both alerts share the confirm title and the destructive flag; only the title and message
    // differ.
    return SettingsAlertContent {
        .title = QStringLiteral("删除今天的数据？"),
        .message = QStringLiteral("这会永久删除今天的本机转写和复盘，无法撤销。其他日期的数据不受影响。"),
        .confirmTitle = QStringLiteral("删除"),
        .confirmIsDestructive = true,
    };
}

} // namespace Corvale

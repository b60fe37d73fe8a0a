/*
 * Checks the settings screens' text builders. AdvancedReviewSettingsContent offers picker rows and
 * a pipeline summary for the local, cloud-candidate and card limits. PrivacySettingsContent
 * supplies picker rows, enabled states, captions, alerts and the version line, and DeletionTarget
 * maps to and from raw strings. The helpers tags and titles flatten picker rows into their values
 * or labels, so a whole list is compared in one assertion. Each test calls static functions with
 * chosen inputs and compares exact strings or flags, mostly through tables of cases labelled with
 * SCOPED_TRACE.
 */
#include "Corvale/library-ui/AdvancedReviewSettingsContent.h"
#include "Corvale/library-ui/DeletionTarget.h"
#include "Corvale/library-ui/PrivacySettingsContent.h"

#include <gtest/gtest.h>

#include <vector>

namespace settings_content_tests {

using Corvale::AdvancedReviewSettingsContent;
using Corvale::DeletionTarget;
using Corvale::KokoroAvailability;
using Corvale::PrivacySettingsContent;
using Corvale::SettingsPickerRow;
using Corvale::SpeechVoiceOption;
using Corvale::TranscriptionEngine;
using Corvale::WorkdayState;
using Json = nlohmann::json;

// Keeps row order, so a comparison also checks the order in which the picker shows its rows.
std::vector<int> tags(const std::vector<SettingsPickerRow<int>>& rows)
{
    std::vector<int> values;
    for (const auto& row : rows) {
        values.push_back(row.tag);
    }
    return values;
}

QStringList titles(const std::vector<SettingsPickerRow<int>>& rows)
{
    QStringList texts;
    for (const auto& row : rows) {
        texts << row.title;
    }
    return texts;
}

// ---- Advanced review settings.

TEST(AdvancedReviewSettingsContent, CloudCandidateRowsRunInTensUpToTheLocalLimitAndForty)
{
    struct Case {
        int localLimit;
        std::vector<int> rows;
    };
    // Rows run 10, 20 and so on, up to the smaller of the local limit and 40. For example, 35
    // gives 10, 20, 30 because the next step, 40, exceeds it; a limit under 10 gives no rows.
    const Case cases[] = {
        { 10, { 10 } },
        { 20, { 10, 20 } },
        { 30, { 10, 20, 30 } },
        { 35, { 10, 20, 30 } },
        { 40, { 10, 20, 30, 40 } },
        { 50, { 10, 20, 30, 40 } },
        { 80, { 10, 20, 30, 40 } },
        { 9, {} },
        { 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localLimit);
        EXPECT_EQ(tags(AdvancedReviewSettingsContent::candidateLimitRows(c.localLimit)), c.rows);
    }
    // Each title wraps its tag in the same phrase, so the labels for 30 follow the tags one to
    // one.
    EXPECT_EQ(titles(AdvancedReviewSettingsContent::candidateLimitRows(30)),
        (QStringList { "最多 10 段", "最多 20 段", "最多 30 段" }));
}

TEST(AdvancedReviewSettingsContent, TheLocalAndCardRowsAreFixed)
{
    // Unlike the candidate rows, these two lists do not depend on any input.
    EXPECT_EQ(titles(AdvancedReviewSettingsContent::localLimitRows()),
        (QStringList { "最多 10 段", "最多 20 段", "最多 30 段", "最多 40 段", "最多 50 段", "最多 60 段", "最多 70 段",
            "最多 80 段" }));
    EXPECT_EQ(tags(AdvancedReviewSettingsContent::localLimitRows()), (std::vector { 10, 20, 30, 40, 50, 60, 70, 80 }));
    EXPECT_EQ(titles(AdvancedReviewSettingsContent::cardLimitRows()),
        (QStringList { "最多 1 张", "最多 2 张", "最多 3 张" }));
    EXPECT_EQ(tags(AdvancedReviewSettingsContent::cardLimitRows()), (std::vector { 1, 2, 3 }));
}

TEST(AdvancedReviewSettingsContent, TheDefaultsAndALoweredLocalLimit)
{
    // The arguments are the local limit, the candidate limit and the card limit, in that order, as
    // the selections show.
    const AdvancedReviewSettingsContent defaults = AdvancedReviewSettingsContent::make(80, 40, 3);
    EXPECT_EQ(defaults.localPickerTitle, "本机最多精选多少段");
    EXPECT_EQ(defaults.candidatePickerTitle, "最多发送多少段给 AI");
    EXPECT_EQ(defaults.cardPickerTitle, "每次最多生成多少张卡片");
    EXPECT_EQ(defaults.localSelection, 80);
    // The candidate rows stop at 40 even though the local limit is 80.
    EXPECT_EQ(tags(defaults.candidateRows), (std::vector { 10, 20, 30, 40 }));
    EXPECT_EQ(defaults.candidateSelection, 40);
    EXPECT_EQ(defaults.cardSelection, 3);
    // pipelineValues starts with a fixed label for all segments, followed by the three limits as
    // plain decimal text.
    EXPECT_EQ(defaults.pipelineValues, (std::array<QString, 4> { "全部", "80", "40", "3" }));
    EXPECT_EQ(defaults.explanation,
        "Corvale先在本机检查全部片段，再精选一部分已脱敏文本交给 AI "
        "分析，最后生成练习卡片。上限越高，覆盖内容越多，但等待时间和阅读量也会增加。实际符合条件的内容较少时，不会为了"
        "凑"
        "数补满。");

    // Lowering the local limit to 20 trims the candidate rows to 10 and 20, and the candidate
    // selection of 20 is still among them.
    const AdvancedReviewSettingsContent lowered = AdvancedReviewSettingsContent::make(20, 20, 2);
    EXPECT_EQ(tags(lowered.candidateRows), (std::vector { 10, 20 }));
    EXPECT_EQ(lowered.candidateSelection, 20);
    EXPECT_EQ(lowered.pipelineValues, (std::array<QString, 4> { "全部", "20", "20", "2" }));
}

TEST(AdvancedReviewSettingsContent, TheSummaryNamesTheThreeLimitsInPlainDecimal)
{
    EXPECT_EQ(AdvancedReviewSettingsContent::pipelineSummary(80, 40, 3), "全部片段 → 80 → 40 → 3");
    EXPECT_EQ(AdvancedReviewSettingsContent::pipelineSummary(10, 10, 1), "全部片段 → 10 → 10 → 1");
    // 1000 is written without a thousands separator.
    EXPECT_EQ(AdvancedReviewSettingsContent::pipelineSummary(1000, 40, 3), "全部片段 → 1000 → 40 → 3")
        << "no grouping separator";
}

// ---- The form's choices.

TEST(PrivacySettingsContent, ThePreviewNeedsAVoiceAndNoPreparation)
{
    struct Case {
        const char* voice;
        bool preparing;
        bool enabled;
    };
    // The preview needs a non-empty voice id and no preparation in progress; failing either
    // condition disables it.
    const Case cases[] = {
        { "af_heart", false, true },
        { "af_heart", true, false },
        { "", false, false },
        { "", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.voice);
        EXPECT_EQ(PrivacySettingsContent::isPreviewEnabled(QString::fromUtf8(c.voice), c.preparing), c.enabled);
    }
}

TEST(PrivacySettingsContent, TheEnginePickerIsLockedWhileCaptureRunsOrStarts)
{
    // With the second argument false, only capturing disables the picker; with it true, every
    // listed state does.
    const WorkdayState states[] = { WorkdayState::setupRequired, WorkdayState::ready, WorkdayState::capturing,
        WorkdayState::paused, WorkdayState::selectingTurns, WorkdayState::finishing, WorkdayState::completed };
    for (const WorkdayState state : states) {
        SCOPED_TRACE(static_cast<int>(state));
        EXPECT_EQ(PrivacySettingsContent::isEnginePickerEnabled(state, false), state != WorkdayState::capturing);
        EXPECT_FALSE(PrivacySettingsContent::isEnginePickerEnabled(state, true));
    }
}

TEST(PrivacySettingsContent, TheRowsOfTheVoiceAndEnginePickers)
{
    const QString reason
        = QStringLiteral("本机没有 Kokoro 模型。需要先用 scripts/convert-models 生成模型，见 README“Models”。");
    // Each option is a tag, a name and a description; a row title joins the name and the
    // description with a middle dot.
    const QList<SpeechVoiceOption> offered { { "af_heart", "Heart", "美式女声 · 推荐" },
        { "bm_george", "George", "英式男声" } };
    const struct {
        KokoroAvailability availability;
        QStringList titles;
    } cases[] = {
        { KokoroAvailability::unknown, { "Heart · 美式女声 · 推荐", "George · 英式男声" } },
        { KokoroAvailability::available, { "Heart · 美式女声 · 推荐", "George · 英式男声" } },
        // Every voice stays, but none is recommended while none can speak.
        { KokoroAvailability::modelMissing, { "Heart · 美式女声（不可用）", "George · 英式男声（不可用）" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.availability));
        const auto voices = PrivacySettingsContent::voiceRows(offered, c.availability);
        ASSERT_EQ(voices.size(), 2u);
        EXPECT_EQ(voices[0].tag, "af_heart");
        EXPECT_EQ(voices[1].tag, "bm_george");
        // When the model is missing, the recommendation after the second dot is dropped and an
        // unavailable marker is appended, while the tags and their order stay the same.
        EXPECT_EQ((QStringList { voices[0].title, voices[1].title }), c.titles);
        EXPECT_TRUE(PrivacySettingsContent::voiceRows({}, c.availability).empty());
        const bool missing = c.availability == KokoroAvailability::modelMissing;
        // Only the model-missing state yields a reason; the note puts a heading before that reason
        // and ends by saying which voice reads in the meantime.
        EXPECT_EQ(PrivacySettingsContent::voiceUnavailableReason(c.availability),
            missing ? std::optional<QString>(reason) : std::nullopt);
        EXPECT_EQ(PrivacySettingsContent::voiceUnavailableNote(c.availability),
            missing ? std::optional<QString>(
                QStringLiteral("Kokoro 人声暂不能选择：") + reason + QStringLiteral("在此之前，例句由系统人声朗读。"))
                    : std::nullopt);
    }

    // engineRows called without arguments gives the same two rows as a status that was never
    // checked.
    const auto engines = PrivacySettingsContent::engineRows();
    ASSERT_EQ(engines.size(), 2u);
    EXPECT_EQ(engines[0].tag, TranscriptionEngine::apple);
    EXPECT_EQ(engines[0].title, "系统本机转写");
    EXPECT_EQ(engines[1].tag, TranscriptionEngine::murmuro);
    EXPECT_EQ(engines[1].title, "Murmuro · Parakeet v2（英文）");
}

// Every engine keeps its row; the transducer's says it cannot be chosen, and
// why, only once its models were looked for and not found.
TEST(PrivacySettingsContent, AnEngineWithoutItsModelsKeepsItsRowAndSaysWhyItIsUnavailable)
{
    using Corvale::MurmuroModelsStatus;
    const QString reason = QStringLiteral("App 内置语音模型缺少 Encoder.mlmodelc。"
                                          "需要先用 scripts/convert-models 生成模型，见 README“Models”。");
    struct Row {
        const char* name;
        MurmuroModelsStatus models;
        QString murmuroTitle;
        std::optional<QString> murmuroReason;
    };
    // A default-constructed status marks nothing unavailable, and neither does present(); only
    // missing() does, and its detail becomes the start of the reason.
    const Row rows[] = {
        { "not looked at yet", {}, QStringLiteral("Murmuro · Parakeet v2（英文）"), std::nullopt },
        { "there", MurmuroModelsStatus::present(), QStringLiteral("Murmuro · Parakeet v2（英文）"), std::nullopt },
        { "missing", MurmuroModelsStatus::missing(QStringLiteral("App 内置语音模型缺少 Encoder.mlmodelc。")),
            QStringLiteral("Murmuro · Parakeet v2（英文）（不可用）"), reason },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto engines = PrivacySettingsContent::engineRows(row.models);
        ASSERT_EQ(engines.size(), 2u);
        EXPECT_EQ(engines[0].tag, TranscriptionEngine::apple);
        EXPECT_EQ(engines[0].title, "系统本机转写");
        EXPECT_EQ(engines[1].tag, TranscriptionEngine::murmuro);
        EXPECT_EQ(engines[1].title, row.murmuroTitle);
        // The system engine has no reason for any of the model statuses.
        EXPECT_EQ(
            PrivacySettingsContent::engineUnavailableReason(TranscriptionEngine::apple, row.models), std::nullopt);
        EXPECT_EQ(PrivacySettingsContent::engineUnavailableReason(TranscriptionEngine::murmuro, row.models),
            row.murmuroReason);
        // The note is the engine title followed by the reason, and it is present exactly when a
        // reason exists.
        EXPECT_EQ(PrivacySettingsContent::engineUnavailableNote(row.models),
            row.murmuroReason ? std::optional(QStringLiteral("Murmuro · Parakeet v2（英文）暂不能选择：") + reason)
                              : std::nullopt);
    }
}

TEST(PrivacySettingsContent, TheCloudCaptionEndsWithItsFullStop)
{
    EXPECT_EQ(PrivacySettingsContent::cloudCaption(),
        "关闭后不再发起云端分析。已经发给 AI 的复盘无法撤回；生成成功仍会保存结果。");
}

TEST(PrivacySettingsContent, RestoreIsEnabledOnlyWhileNoCaptureStartsOrWindsDown)
{
    struct Case {
        bool preparing;
        bool finalizing;
        bool enabled;
    };
    // Restore is enabled only when both flags are false.
    for (const Case& c : { Case { false, false, true }, Case { true, false, false }, Case { false, true, false },
             Case { true, true, false } }) {
        EXPECT_EQ(PrivacySettingsContent::isRestoreEnabled(c.preparing, c.finalizing), c.enabled)
            << c.preparing << c.finalizing;
    }
}

TEST(PrivacySettingsContent, TheVersionLineShowsADashForAMissingOrNonStringEntry)
{
    struct Case {
        const char* name;
        Json keys;
        const char* line;
    };
    // Each key must hold a JSON string. A missing, null or numeric value shows a dash, while an
    // empty string is kept and shows nothing between the brackets.
    const Case cases[] = {
        { "both", Json { { "CFBundleShortVersionString", "1.4.2" }, { "CFBundleVersion", "57" } }, "版本 1.4.2（57）" },
        { "no build", Json { { "CFBundleShortVersionString", "1.4.2" } }, "版本 1.4.2（—）" },
        { "build a number", Json { { "CFBundleShortVersionString", "1.4.2" }, { "CFBundleVersion", 57 } },
            "版本 1.4.2（—）" },
        { "short version null", Json { { "CFBundleShortVersionString", nullptr }, { "CFBundleVersion", "57" } },
            "版本 —（57）" },
        { "none", Json::object(), "版本 —（—）" },
        { "empty strings", Json { { "CFBundleShortVersionString", "" }, { "CFBundleVersion", "" } }, "版本 （）" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrivacySettingsContent::versionLine(Platform::AppInfo(c.keys)), QString::fromUtf8(c.line));
    }
}

TEST(PrivacySettingsContent, AnExportLeavesASentenceUnlessCancelled)
{
    EXPECT_EQ(PrivacySettingsContent::exportMessage(true), "日志已导出；只有你主动分享时才会发送。");
    EXPECT_EQ(PrivacySettingsContent::exportMessage(false), "无法导出日志，请选择其他保存位置后重试。");
    // std::nullopt stands for a cancelled export and leaves no message at all; true and false each
    // give a sentence.
    EXPECT_EQ(PrivacySettingsContent::exportMessage(std::nullopt), std::nullopt);
}

TEST(PrivacySettingsContent, TheThreeAlerts)
{
    const auto revocation = PrivacySettingsContent::revocationAlert();
    EXPECT_EQ(revocation.title, "撤回转写使用确认？");
    EXPECT_EQ(revocation.message, "将停止转写和分析、关闭云端分析。已保存的内容不会删除；再次转写前需要重新确认。");
    EXPECT_EQ(revocation.confirmTitle, "撤回并停止");
    // The revocation and restore confirm buttons are not marked destructive; only the two deletion
    // alerts are.
    EXPECT_FALSE(revocation.confirmIsDestructive);
    EXPECT_EQ(revocation.cancelTitle, "取消");

    const auto restore = PrivacySettingsContent::restoreAlert();
    EXPECT_EQ(restore.title, "恢复默认设置？");
    EXPECT_EQ(restore.message,
        "将停止当前转写、分析和播放，重置转写方式、人声、高级参数、个性化规则及调试设置，并撤回转写和云端授权。\n\n"
        "转写、历史复盘和收藏不会删除。下次使用需重新确认；系统的麦克风权限不受影响。");
    EXPECT_EQ(restore.confirmTitle, "恢复默认");
    EXPECT_FALSE(restore.confirmIsDestructive);
    EXPECT_EQ(restore.cancelTitle, "取消");

    // DeletionTarget selects the title and message; both deletion alerts share the destructive
    // confirm button and the cancel button checked in the loop.
    const auto all = PrivacySettingsContent::deletionAlert(DeletionTarget::all);
    EXPECT_EQ(all.title, "删除本机转写和复盘历史？");
    EXPECT_EQ(all.message,
        "这会永久删除本机保存的转写、历史复盘、收藏、个性化规则和诊断日志，无法撤销。不会删除账号、云端内容或任务恢复记"
        "录；进行中的云端复盘须先处理。");
    const auto today = PrivacySettingsContent::deletionAlert(DeletionTarget::today);
    EXPECT_EQ(today.title, "删除今天的数据？");
    EXPECT_EQ(today.message, "这会永久删除今天的本机转写和复盘，无法撤销。其他日期的数据不受影响。");
    for (const auto& deletion : { all, today }) {
        EXPECT_EQ(deletion.confirmTitle, "删除");
        EXPECT_TRUE(deletion.confirmIsDestructive);
        EXPECT_EQ(deletion.cancelTitle, "取消");
    }
}

TEST(PrivacySettingsContent, TheRowsAndTheSupportLink)
{
    // true gives the downward chevron and false the rightward one.
    EXPECT_EQ(PrivacySettingsContent::disclosureSymbol(true), "chevron.down");
    EXPECT_EQ(PrivacySettingsContent::disclosureSymbol(false), "chevron.right");
    EXPECT_EQ(PrivacySettingsContent::supportLinkTitle("help@corvale.example"), "联系支持：help@corvale.example");
}

TEST(DeletionTarget, RawValues)
{
    EXPECT_EQ(rawValue(DeletionTarget::today), "today");
    EXPECT_EQ(rawValue(DeletionTarget::all), "all");
    // Parsing is case-sensitive: All is rejected rather than mapped to all.
    EXPECT_EQ(Corvale::deletionTargetFromRawValue("all"), DeletionTarget::all);
    EXPECT_EQ(Corvale::deletionTargetFromRawValue("today"), DeletionTarget::today);
    EXPECT_EQ(Corvale::deletionTargetFromRawValue("All"), std::nullopt);
}

} // namespace settings_content_tests

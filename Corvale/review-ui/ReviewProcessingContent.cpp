/*
 * Turns one snapshot of a review run's fields into everything the processing page draws: the four
 * pipeline values, the active step and stage area, the round's title and progress row, the tile
 * field with its legend and the tile being judged, up to three recent verdicts, and the cloud and
 * saving texts. make calls one helper per field, and each helper reads only the fields it needs.
 * The caller then passes scrollTarget the row last scrolled to, so the view moves only when the
 * judged tile changes row.
 */
#include "Corvale/review-ui/ReviewProcessingContent.h"

#include "Corvale/coaching/CloudReviewService.h"
#include "Corvale/review-ui/ReviewProcessingVocabulary.h"
#include "Corvale/review-ui/ReviewTileGrid.h"

#include <algorithm>

namespace Corvale {

namespace {

using ProcessingStage = ReviewProcessingStage;
using ProcessingState = ReviewProcessingItem::State;

// The stack symbol is drawn larger while packing and smaller in every other stage.
constexpr double processingPackingStackScale = 1.12;
constexpr double processingSendingStackScale = 0.92;

QString processingDecimal(qint64 value)
{
    return QString::number(value);
}

QString processingCountOfLimit(qint64 count, qint64 limit)
{
    return processingDecimal(count) + QLatin1Char('/') + processingDecimal(limit);
}

// Counts the tiles with exactly one state. The flagged count adds two distinct states, so no tile
// is counted twice.
qint64 processingCountIn(const QList<ReviewProcessingItem>& items, ProcessingState state)
{
    return std::count_if(
        items.begin(), items.end(), [state](const ReviewProcessingItem& item) { return item.state == state; });
}

// The excerpts a round has found worth a closer look.
qint64 processingFlaggedCount(const QList<ReviewProcessingItem>& items)
{
    return processingCountIn(items, ProcessingState::needsReview)
        + processingCountIn(items, ProcessingState::uncertain);
}

QString processingAllValue(const ReviewProcessingFields& fields)
{
    // A selection of zero or fewer turns shows 全部 instead of a count.
    return fields.selectedTurnCount < 1 ? QString::fromUtf8("全部") : processingDecimal(fields.selectedTurnCount);
}

QString processingLocalValue(const ReviewProcessingFields& fields)
{
    // The count depends on the stage: the reviewed count during localReview, the flagged preview
    // tiles during preselecting, and otherwise the preliminary count once it is resolved, else 0.
    // For example, preselecting with 5 needsReview and 2 uncertain tiles against a localLimit of
    // 30 gives "7/30".
    qint64 count = 0;
    if (fields.stage == ProcessingStage::localReview) {
        count = fields.localReviewedCount;
    } else if (fields.stage == ProcessingStage::preselecting) {
        count = processingFlaggedCount(fields.previewItems);
    } else if (fields.preliminaryResolved) {
        count = fields.preliminaryCount;
    }
    return processingCountOfLimit(count, fields.localLimit);
}

QString processingCloudValue(const ReviewProcessingFields& fields)
{
    // A resolved candidate count takes priority over the live flagged tally, which counts only
    // during candidateSelection.
    qint64 count = 0;
    if (fields.candidateResolved) {
        count = fields.candidateCount;
    } else if (fields.stage == ProcessingStage::candidateSelection) {
        count = processingFlaggedCount(fields.previewItems);
    }
    return processingCountOfLimit(count, fields.effectiveCandidateLimit);
}

QString processingCardValue(const ReviewProcessingFields& fields)
{
    // Shows 0 until the cards are resolved; with a limit of 5 it reads "0/5".
    return processingCountOfLimit(fields.cardsResolved ? fields.dailyReviewCount : 0, fields.cardLimit);
}

ReviewPipelineStep processingActiveStep(ProcessingStage stage)
{
    // Several stages share one step, so the strip keeps marking the same tile through
    // candidateSelection, packing and cloudReview.
    switch (stage) {
    case ProcessingStage::finalizingTranscript:
        return ReviewPipelineStep::allFragments;
    case ProcessingStage::preselecting:
    case ProcessingStage::localReview:
        return ReviewPipelineStep::localReview;
    case ProcessingStage::candidateSelection:
    case ProcessingStage::packing:
    case ProcessingStage::cloudReview:
        return ReviewPipelineStep::cloudReview;
    case ProcessingStage::saving:
        return ReviewPipelineStep::cards;
    }
    // Reached only for a value outside the named cases.
    return ReviewPipelineStep::allFragments;
}

ReviewProcessingContent::StageArea processingStageArea(ProcessingStage stage)
{
    using Area = ReviewProcessingContent::StageArea;
    // finalizingTranscript breaks out of the switch to share the final return with values outside
    // the enum, so it gets no stage area.
    switch (stage) {
    case ProcessingStage::preselecting:
    case ProcessingStage::localReview:
    case ProcessingStage::candidateSelection:
        return Area::localScreening;
    case ProcessingStage::packing:
    case ProcessingStage::cloudReview:
        return Area::cloudTransfer;
    case ProcessingStage::saving:
        return Area::saving;
    case ProcessingStage::finalizingTranscript:
        break;
    }
    return Area::none;
}

QString processingRoundTitle(ProcessingStage stage)
{
    switch (stage) {
    case ProcessingStage::preselecting:
        return QString::fromUtf8("第一轮 · 逐段检查全部内容");
    case ProcessingStage::localReview:
        return QString::fromUtf8("第二轮 · 本机模型再次判断");
    case ProcessingStage::candidateSelection:
        return QString::fromUtf8("第三轮 · 按价值和时间分布精选");
    default:
        return QString::fromUtf8("正在整理重点片段");
    }
}

// The format's %1 and %2 take the value and the total, and both are also passed as doubles for the
// bar.
ReviewProgressRow processingProgressRowOf(const char* format, qint64 value, qint64 total)
{
    return ReviewProgressRow {
        .text = QString::fromUtf8(format).arg(processingDecimal(value), processingDecimal(total)),
        .value = static_cast<double>(value),
        .total = static_cast<double>(total),
    };
}

std::optional<ReviewProgressRow> processingProgressRow(const ReviewProcessingFields& fields)
{
    // A row appears only in the three counting rounds and only with a positive total, so no row
    // carries a zero total.
    if (fields.stage == ProcessingStage::preselecting && fields.selectedTurnCount > 0) {
        return processingProgressRowOf("已检查 %1 / %2", fields.ruleScannedCount, fields.selectedTurnCount);
    }
    if (fields.stage == ProcessingStage::localReview && fields.localTotalCount > 0) {
        return processingProgressRowOf("已分析 %1 / %2", fields.localReviewedCount, fields.localTotalCount);
    }
    if (fields.stage == ProcessingStage::candidateSelection && fields.candidateSelectionTotal > 0) {
        return processingProgressRowOf("已比较 %1 / %2", fields.candidateScannedCount, fields.candidateSelectionTotal);
    }
    return std::nullopt;
}

// The position of the excerpt a round is on: the one its count last
// reached, the first before any.
int processingJudgedIndex(const ReviewProcessingFields& fields)
{
    // Outside the three rounds the count stays 1, which gives index 0. Inside a round, a count of
    // 12 gives index 11, and a count of 0 clamps to 0.
    qint64 count = 1;
    switch (fields.stage) {
    case ProcessingStage::candidateSelection:
        count = fields.candidateScannedCount;
        break;
    case ProcessingStage::localReview:
        count = fields.localReviewedCount;
        break;
    case ProcessingStage::preselecting:
        count = fields.ruleScannedCount;
        break;
    default:
        break;
    }
    return static_cast<int>(std::max<qint64>(count - 1, 0));
}

std::array<ReviewLegendItem, 3> processingLegend(const ReviewProcessingFields& fields)
{
    std::array<ReviewLegendItem, 3> items {};
    // The legend order is fixed: needsReview, uncertain, clear. Each text is the stage's label, a
    // space, and that state's tile count.
    const ProcessingState states[]
        = { ProcessingState::needsReview, ProcessingState::uncertain, ProcessingState::clear };
    for (std::size_t index = 0; index < items.size(); ++index) {
        const ProcessingState state = states[index];
        items[index] = ReviewLegendItem {
            .state = state,
            .color = ReviewProcessingVocabulary::color(state),
            .text = ReviewProcessingVocabulary::label(state, fields.stage) + QLatin1Char(' ')
                + processingDecimal(processingCountIn(fields.previewItems, state)),
        };
    }
    return items;
}

std::array<std::optional<ReviewRecentRow>, 3> processingRecentSlots(const ReviewProcessingFields& fields)
{
    std::array<std::optional<ReviewRecentRow>, 3> slots {};
    for (std::size_t index = 0; index < slots.size(); ++index) {
        // Fewer than three recent items leave the later slots empty, and any items past the third
        // are not shown.
        if (static_cast<qsizetype>(index) >= fields.recentItems.size()) {
            break;
        }
        const ReviewProcessingTrailItem& item = fields.recentItems[static_cast<qsizetype>(index)];
        slots[index] = ReviewRecentRow {
            .state = item.state,
            .label = ReviewProcessingVocabulary::label(item.state, fields.stage),
            .color = ReviewProcessingVocabulary::color(item.state),
            .text = item.text,
        };
    }
    return slots;
}

QString processingFootnote(ProcessingStage stage)
{
    // Only the candidate round explains how it chooses; every other stage lists the measures
    // checked.
    if (stage == ProcessingStage::candidateSelection) {
        return QString::fromUtf8("优先选择问题明显、分布在不同时段的片段");
    }
    return QString::fromUtf8("长度 · 填充词 · 保留语 · 长句 · 从句 · 语速");
}

QString processingServiceName(bool backendConfigured)
{
    // Without a configured backend, the page names the cloud review service's own model.
    if (backendConfigured) {
        return QString::fromUtf8("Corvale云端 AI");
    }
    return QString::fromUtf8(CloudReviewService::modelDisplayName);
}

QString processingCloudNote(qint64 candidateCount)
{
    return QString::fromUtf8("仅发送已脱敏的 %1 段重点文本，不上传音频。").arg(processingDecimal(candidateCount));
}

QString processingSavingText(qint64 cardCount)
{
    return QString::fromUtf8("正在保存 %1 张练习卡片").arg(processingDecimal(cardCount));
}

} // namespace

ReviewProcessingContent ReviewProcessingContent::make(const ReviewProcessingFields& fields)
{
    ReviewProcessingContent content {
        .stage = fields.stage,
        .progressText = fields.progressText,
        .allValue = processingAllValue(fields),
        .localValue = processingLocalValue(fields),
        .cloudValue = processingCloudValue(fields),
        .cardValue = processingCardValue(fields),
        .activeStep = processingActiveStep(fields.stage),
        .stageArea = processingStageArea(fields.stage),
        .roundTitle = processingRoundTitle(fields.stage),
        .progressRow = processingProgressRow(fields),
        .tiles = fields.previewItems,
        .processingTileIndex = processingJudgedIndex(fields),
        .legend = processingLegend(fields),
        .recentSlots = processingRecentSlots(fields),
        .recentFootnote = processingFootnote(fields.stage),
        .cloudServiceName = processingServiceName(fields.backendConfigured),
        .stackSymbolScale
        = fields.stage == ProcessingStage::packing ? processingPackingStackScale : processingSendingStackScale,
        .cloudNote = processingCloudNote(fields.candidateCount),
        .savingText = processingSavingText(fields.dailyReviewCount),
    };
    // The judged index can reach past the preview list, for example before the tiles arrive. The
    // tile id is then left at its default.
    if (content.processingTileIndex < fields.previewItems.size()) {
        content.processingTileID = fields.previewItems[content.processingTileIndex].id;
    }
    return content;
}

int ReviewProcessingContent::processingTileRow() const noexcept
{
    // The row depends on the index and the grid layout alone, not on which tile sits there.
    return ReviewTileGrid::row(processingTileIndex);
}

std::optional<Platform::Uuid> ReviewProcessingContent::scrollTarget(int previousRow) const
{
    // Returns nothing while the judged tile stays on the row the caller passes in, so moving along
    // one row causes no scroll. On a new row it returns the tile's id, which may itself be absent.
    if (processingTileRow() == previousRow) {
        return std::nullopt;
    }
    return processingTileID;
}

QString ReviewProcessingContent::label(ReviewProcessingItem::State state) const
{
    // Uses the stored stage, so this wording matches the legend and the recent rows.
    return ReviewProcessingVocabulary::label(state, stage);
}

QString ReviewProcessingContent::title()
{
    return QString::fromUtf8("正在生成本次复盘");
}

QString ReviewProcessingContent::stopButtonTitle()
{
    return QString::fromUtf8("停止分析");
}

QString ReviewProcessingContent::stackSymbol()
{
    return QStringLiteral("square.stack.3d.up.fill");
}

QString ReviewProcessingContent::cloudSymbol()
{
    return QStringLiteral("cloud.fill");
}

QString ReviewProcessingContent::savingSymbol()
{
    return QStringLiteral("checkmark.circle.fill");
}

} // namespace Corvale

/*
 * Supplies the turn-selection page's fixed texts and composes its count, meta and submit lines
 * from numbers the page passes in. Nothing here keeps state.
 */
#include "Corvale/review-ui/ReviewTurnSelectionContent.h"

namespace Corvale {

QString ReviewTurnSelectionContent::title()
{
    return QString::fromUtf8("选择用于本次复盘的内容");
}

QString ReviewTurnSelectionContent::subtitle()
{
    return QString::fromUtf8("默认使用全部片段。取消勾选的段落会从本次加密转写中移除，也不会参与复盘。");
}

QString ReviewTurnSelectionContent::selectAllTitle()
{
    return QString::fromUtf8("全选");
}

QString ReviewTurnSelectionContent::clearSelectionTitle()
{
    return QString::fromUtf8("清空选择");
}

QString ReviewTurnSelectionContent::backTitle()
{
    return QString::fromUtf8("返回");
}

QString ReviewTurnSelectionContent::editToolTip()
{
    return QString::fromUtf8("修正这一段识别文字");
}

QString ReviewTurnSelectionContent::editSymbol()
{
    return QStringLiteral("pencil");
}

QString ReviewTurnSelectionContent::countLine(std::int64_t includedCount, std::int64_t turnCount)
{
    // QString::number prints without group separators, so 12345 stays 12345.
    return QString::fromUtf8("已选择 ") + QString::number(includedCount) + QStringLiteral(" / ")
        + QString::number(turnCount) + QString::fromUtf8(" 段");
}

QString ReviewTurnSelectionContent::submitTitle(std::int64_t includedCount)
{
    // A count of zero or any negative count gives the save-and-end title.
    return includedCount > 0 ? QString::fromUtf8("生成本次复盘") : QString::fromUtf8("保存并结束");
}

QString ReviewTurnSelectionContent::metaLine(int index, const QString& startTime)
{
    // Widening before adding one keeps the largest int index from overflowing.
    return QString::fromUtf8("第 ") + QString::number(static_cast<std::int64_t>(index) + 1)
        + QString::fromUtf8(" 段 · ") + startTime;
}

} // namespace Corvale

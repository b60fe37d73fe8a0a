/*
 * Builds the transcript card's Chinese texts from plain values and keeps the small state that
 * decides when the list scrolls itself to its end. Each text function depends only on its
 * arguments, and times go through the caller's formatter so they follow its locale and zone.
 * Scroll::update must be called with the current last turn's ID each time the turns change, since
 * it compares against the ID from the previous call.
 */
#include "Corvale/shell/TranscriptTimeline.h"

#include "Corvale/shell/TimeOfDayFormatter.h"

namespace Corvale {

QString TranscriptTimeline::bottomAnchor()
{
    return QStringLiteral("transcript-bottom");
}

QString TranscriptTimeline::title()
{
    return QStringLiteral("本次转写");
}

QString TranscriptTimeline::countText(int speechTurnCount)
{
    // QString::number adds no grouping, so 1200 turns read "1200 段".
    return QString::number(speechTurnCount) + QStringLiteral(" 段");
}

QString TranscriptTimeline::privacyLine()
{
    return QStringLiteral("仅在这台电脑上处理；始终显示最新内容。");
}

std::optional<QString> TranscriptTimeline::savedLine(
    const std::optional<std::chrono::system_clock::time_point>& lastTranscriptSavedAt,
    const TimeOfDayFormatter& formatter)
{
    if (!lastTranscriptSavedAt) {
        return std::nullopt;
    }
    return QStringLiteral("已加密保存到本机 · ") + formatter.format(*lastTranscriptSavedAt);
}

std::optional<QString> TranscriptTimeline::liveLine(const QString& latestTranscript, bool isLatestTranscriptFinal)
{
    // A final result or an empty text gets no line, so the card shows only words still being
    // recognised.
    if (isLatestTranscriptFinal || latestTranscript.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("正在识别：") + latestTranscript;
}

QString TranscriptTimeline::emptyText(WorkdayState state)
{
    return state == WorkdayState::capturing ? QStringLiteral("正在等待你说英文…")
                                            : QStringLiteral("开始实时转写后，识别出的英文会显示在这里。");
}

QString TranscriptTimeline::rowHeader(
    int position, std::chrono::system_clock::time_point startedAt, const TimeOfDayFormatter& formatter)
{
    return QStringLiteral("第 ") + QString::number(position) + QStringLiteral(" 段 · ") + formatter.format(startedAt);
}

bool TranscriptTimeline::showsDivider(int row, int rowCount) noexcept
{
    // With rowCount 3, rows 0 and 1 get a divider and row 2 does not. With rowCount 0 no row does.
    return row < rowCount - 1;
}

TranscriptTimeline::Scroll::Request TranscriptTimeline::Scroll::update(const std::optional<Platform::Uuid>& lastTurnID)
{
    // Forgetting the list here makes the next non-empty list count as appearing again, which
    // brings an immediate scroll.
    if (!lastTurnID) {
        listShown_ = false;
        lastTurnID_.reset();
        return Request::none;
    }
    const bool appeared = !listShown_;
    const bool lastTurnChanged = lastTurnID_ != lastTurnID;
    listShown_ = true;
    lastTurnID_ = lastTurnID;
    if (appeared) {
        // The first id seen when the list shows is no change.
        return Request::immediate;
    }
    // IDs A then A give none, and A then B give animated. Growing text in turn A is never seen
    // here, so it never scrolls.
    return lastTurnChanged ? Request::animated : Request::none;
}

} // namespace Corvale

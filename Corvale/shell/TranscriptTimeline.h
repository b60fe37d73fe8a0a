#pragma once

#include "Corvale/coordinator/WorkdayState.h"

#include "Platform/Uuid.h"

#include <QString>

#include <chrono>
#include <optional>

namespace Corvale {

class TimeOfDayFormatter;

// The texts of the live workday's transcript card, and when it scrolls
// itself, decided without widgets.
class TranscriptTimeline {
public:
    TranscriptTimeline() = delete;

    // The anchor the workday page gives the card: every automatic scroll
    // brings the end of the list into view.
    static QString bottomAnchor();

    static QString title();
    // "12 段": a plain integer, no grouping.
    static QString countText(int speechTurnCount);
    static QString privacyLine();
    // Only while a save time is known.
    static std::optional<QString> savedLine(
        const std::optional<std::chrono::system_clock::time_point>& lastTranscriptSavedAt,
        const TimeOfDayFormatter& formatter);
    // The words being recognised: only while they are provisional and not
    // empty.
    static std::optional<QString> liveLine(const QString& latestTranscript, bool isLatestTranscriptFinal);
    // What the body says while there are no turns.
    static QString emptyText(WorkdayState state);
    // "第 3 段 · 14:05:31", `position` counted from 1.
    static QString rowHeader(
        int position, std::chrono::system_clock::time_point startedAt, const TimeOfDayFormatter& formatter);
    // The divider goes under every row but the last.
    static bool showsDivider(int row, int rowCount) noexcept;

    // When the list scrolls to its end: when it comes on screen (at once),
    // and when the last turn's id changes (animated, 0.18 s ease-out). New
    // text in the last turn, or anything else, leaves the position to the
    // user.
    class Scroll {
    public:
        enum class Request {
            none,
            immediate,
            animated,
        };

        static constexpr std::chrono::milliseconds animationDuration { 180 };

        // The turns as they are now: the last one's id, none when the list
        // is empty (and so not on screen).
        Request update(const std::optional<Platform::Uuid>& lastTurnID);

    private:
        bool listShown_ = false;
        std::optional<Platform::Uuid> lastTurnID_;
    };
};

} // namespace Corvale

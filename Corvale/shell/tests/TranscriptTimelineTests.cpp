/*
 * Tests the transcript timeline: time-of-day formatting through TimeOfDayFormatter with a given
 * locale and time zone, the texts of the card and its rows, dividers, and the Scroll object that
 * decides when the list jumps to its bottom. Scroll is the only stateful part: it remembers the
 * last turn id between update calls.
 */
#include "Corvale/shell/TimeOfDayFormatter.h"
#include "Corvale/shell/TranscriptTimeline.h"

#include <gtest/gtest.h>

namespace transcript_timeline_tests {

using Corvale::TimeOfDayFormatter;
using Corvale::TranscriptTimeline;
using Corvale::WorkdayState;
using Request = TranscriptTimeline::Scroll::Request;

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// 2026-03-02 06:05:31.750 UTC: 14:05:31 in Shanghai.
std::chrono::system_clock::time_point morning()
{
    // The 750 ms fraction checks that seconds are cut, not rounded: the expected times end in :31,
    // not :32.
    return std::chrono::system_clock::time_point(std::chrono::seconds(1772431531)) + std::chrono::milliseconds(750);
}

TEST(TranscriptTimeline, TimesAreTheTimeOfDayInTheMediumStyle)
{
    // At UTC+8 the instant reads 14:05:31 in 24-hour form.
    EXPECT_EQ(TimeOfDayFormatter("zh_CN", "Asia/Shanghai").format(morning()), text("14:05:31"));
    const QString american = TimeOfDayFormatter("en_US", "America/New_York").format(morning());
    // Only the start and the AM suffix are checked, so the character the locale data puts before
    // AM does not matter. New York reads 1:05:31 at UTC−5.
    EXPECT_TRUE(american.startsWith(QStringLiteral("1:05:31"))) << american.toStdString();
    EXPECT_TRUE(american.endsWith(QStringLiteral("AM"))) << american.toStdString();
}

TEST(TranscriptTimeline, TheCardsTexts)
{
    const TimeOfDayFormatter shanghai("zh_CN", "Asia/Shanghai");
    EXPECT_EQ(TranscriptTimeline::countText(0), text("0 段"));
    // 12345 stays "12345", with no thousands separator.
    EXPECT_EQ(TranscriptTimeline::countText(12345), text("12345 段")) << "a plain integer, no grouping";
    EXPECT_EQ(TranscriptTimeline::privacyLine(), text("仅在这台电脑上处理；始终显示最新内容。"));
    EXPECT_EQ(TranscriptTimeline::savedLine(morning(), shanghai), text("已加密保存到本机 · 14:05:31"));
    // With no save time there is no saved line at all.
    EXPECT_EQ(TranscriptTimeline::savedLine(std::nullopt, shanghai), std::nullopt);
    EXPECT_EQ(TranscriptTimeline::rowHeader(3, morning(), shanghai), text("第 3 段 · 14:05:31"));
    EXPECT_EQ(TranscriptTimeline::bottomAnchor(), QStringLiteral("transcript-bottom"));
}

TEST(TranscriptTimeline, TheLiveLineShowsOnlyProvisionalWords)
{
    EXPECT_EQ(TranscriptTimeline::liveLine(QStringLiteral("so basically"), false), text("正在识别：so basically"));
    // With the flag true there is no live line, and empty text gives none as well.
    EXPECT_EQ(TranscriptTimeline::liveLine(QStringLiteral("so basically"), true), std::nullopt);
    EXPECT_EQ(TranscriptTimeline::liveLine(QString(), false), std::nullopt);
}

TEST(TranscriptTimeline, TheEmptyTextWaitsForSpeechOnlyWhileCapturing)
{
    for (const WorkdayState state : { WorkdayState::setupRequired, WorkdayState::ready, WorkdayState::capturing,
             WorkdayState::paused, WorkdayState::selectingTurns, WorkdayState::finishing, WorkdayState::completed }) {
        // Only capturing gets the waiting text; the six other states share the other text.
        EXPECT_EQ(TranscriptTimeline::emptyText(state),
            state == WorkdayState::capturing ? text("正在等待你说英文…")
                                             : text("开始实时转写后，识别出的英文会显示在这里。"));
    }
}

TEST(TranscriptTimeline, DividersGoUnderEveryRowButTheLast)
{
    // showsDivider(index, count) holds here only when index < count − 1. With one row there is no
    // divider; with two rows, only row 0 gets one.
    EXPECT_FALSE(TranscriptTimeline::showsDivider(0, 1));
    EXPECT_TRUE(TranscriptTimeline::showsDivider(0, 2));
    EXPECT_FALSE(TranscriptTimeline::showsDivider(1, 2));
}

TEST(TranscriptTimeline, TheListScrollsWhenItAppearsAndWhenTheLastTurnChanges)
{
    const auto first = Platform::Uuid::random();
    const auto second = Platform::Uuid::random();
    const auto third = Platform::Uuid::random();
    struct Step {
        const char* what;
        std::optional<Platform::Uuid> lastTurn;
        Request expected;
    };
    // Going from no turns to a turn scrolls at once. A different last id while turns exist scrolls
    // animated. The same id, or emptying the list, asks for nothing, and the first turn after
    // emptying scrolls at once again.
    const Step steps[] = {
        { "no turns", std::nullopt, Request::none },
        { "the first turn shows the list", first, Request::immediate },
        { "the first turn grows", first, Request::none },
        { "a second turn arrives", second, Request::animated },
        { "an earlier turn or the live line changes", second, Request::none },
        { "the last turn is replaced by one with another id", third, Request::animated },
        { "a start-over empties the list", std::nullopt, Request::none },
        { "a new first turn shows the list again", first, Request::immediate },
    };
    // One Scroll serves every step, since each request depends on the last turn id of the step
    // before.
    TranscriptTimeline::Scroll scroll;
    for (const Step& step : steps) {
        EXPECT_EQ(scroll.update(step.lastTurn), step.expected) << step.what;
    }
}

TEST(TranscriptTimeline, APageOpeningWithTurnsScrollsAtOnce)
{
    TranscriptTimeline::Scroll scroll;
    // A fresh Scroll treats its first non-empty update as the list appearing.
    EXPECT_EQ(scroll.update(Platform::Uuid::random()), Request::immediate);
}

} // namespace transcript_timeline_tests

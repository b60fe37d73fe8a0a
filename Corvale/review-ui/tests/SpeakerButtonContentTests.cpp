/*
 * Tests SpeakerButtonContent::make against a table of states and the tooltip and accessible name
 * it builds for each speech rate. Preparing needs both the isPreparing flag and a preparing text
 * equal to the button's text, and it wins over playing. Playing needs a playing text equal to the
 * button's text. Anything else is idle.
 */
#include "Corvale/review-ui/SpeakerButtonContent.h"

#include <gtest/gtest.h>

namespace speaker_button_content_tests {

using Corvale::NamedColor;
using Corvale::PracticeSpeechRate;
using Corvale::SpeakerButtonContent;
using State = Corvale::SpeakerButtonContent::State;

TEST(SpeakerButtonContentTest, PreparingThenPlayingThenIdleByExactText)
{
    const QString a = QStringLiteral("We ship on Friday.");
    const QString b = QStringLiteral("Second one.");
    struct Case {
        const char* name;
        QString text;
        bool isPreparing;
        std::optional<QString> preparing;
        std::optional<QString> playing;
        State expected;
    };
    // In "B prepared while A still plays" the preparing text b does not match a, so the playing a
    // decides. In "A prepared again while it plays" both match and preparing wins. The
    // trailing-space case shows the match is exact, not trimmed.
    const Case cases[] = {
        { "nothing going on", a, false, std::nullopt, std::nullopt, State::idle },
        { "A being prepared", a, true, a, std::nullopt, State::preparing },
        { "another sentence while A is prepared", b, true, a, std::nullopt, State::idle },
        { "preparing text left without the flag", a, false, a, std::nullopt, State::idle },
        { "A playing", a, false, std::nullopt, a, State::playing },
        { "another sentence while A plays", b, false, std::nullopt, a, State::idle },
        { "B prepared while A still plays", a, true, b, a, State::playing },
        { "A prepared again while it plays", a, true, a, a, State::preparing },
        { "same words with a trailing space", a + QLatin1Char(' '), false, std::nullopt, a, State::idle },
    };
    for (const Case& c : cases) {
        // Every case runs in one loop, so the trace names which row failed.
        SCOPED_TRACE(c.name);
        const auto content
            = SpeakerButtonContent::make(c.text, c.isPreparing, c.preparing, c.playing, PracticeSpeechRate::normal);
        EXPECT_EQ(content.state, c.expected);
        // The switch is on the expected state, so a wrong state fails once above and its symbol
        // checks then fail too.
        switch (c.expected) {
        case State::preparing:
            EXPECT_TRUE(content.symbol.isEmpty());
            break;
        case State::playing:
            EXPECT_EQ(content.symbol, QStringLiteral("speaker.wave.3.fill"));
            EXPECT_EQ(content.symbolColor, NamedColor::blue);
            break;
        case State::idle:
            EXPECT_EQ(content.symbol, QStringLiteral("speaker.wave.2.fill"));
            // Idle carries no colour at all, not a default one.
            EXPECT_FALSE(content.symbolColor.has_value());
            break;
        }
    }
}

TEST(SpeakerButtonContentTest, TooltipAndLabelNameTheDisplayedRate)
{
    const auto normal = SpeakerButtonContent::make(
        QStringLiteral("x"), false, std::nullopt, std::nullopt, PracticeSpeechRate::normal);
    EXPECT_EQ(normal.toolTip, QString::fromUtf8("当前为正常速度；再次点击切换速度并重新播放"));
    EXPECT_EQ(normal.accessibleName, QString::fromUtf8("以正常速度播放英文示范；再次点击切换速度"));

    // Slow is checked with the button preparing and normal with it idle. The texts follow the rate
    // passed in, whatever the state.
    const auto slow = SpeakerButtonContent::make(
        QStringLiteral("x"), true, QStringLiteral("x"), std::nullopt, PracticeSpeechRate::slow);
    EXPECT_EQ(slow.toolTip, QString::fromUtf8("当前为慢速；再次点击切换速度并重新播放"));
    EXPECT_EQ(slow.accessibleName, QString::fromUtf8("以慢速播放英文示范；再次点击切换速度"));
}

} // namespace speaker_button_content_tests

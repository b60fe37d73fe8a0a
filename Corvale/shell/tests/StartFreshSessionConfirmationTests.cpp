/*
 * Tests the start-over button and its confirmation alert: the fixed texts, the two answers and
 * which one acts, and the workday states where the button appears. Every function is a static
 * member and is checked directly.
 */
#include "Corvale/shell/StartFreshSessionConfirmation.h"

#include <gtest/gtest.h>

namespace start_fresh_session_confirmation_tests {

using Corvale::StartFreshSessionConfirmation;
using Corvale::WorkdayState;
using Action = StartFreshSessionConfirmation::Action;
using Answer = StartFreshSessionConfirmation::Answer;
using Effect = StartFreshSessionConfirmation::Effect;
using Role = StartFreshSessionConfirmation::Role;

TEST(StartFreshSessionConfirmationTest, ButtonAndAlertTexts)
{
    EXPECT_EQ(StartFreshSessionConfirmation::buttonTitle(), QString::fromUtf8("重新开始"));
    EXPECT_EQ(StartFreshSessionConfirmation::alertTitle(), QString::fromUtf8("清空当前内容并重新开始？"));
    EXPECT_EQ(StartFreshSessionConfirmation::alertMessage(),
        QString::fromUtf8("这会清除当前尚未完成复盘的转写内容。已经生成的练习卡片和收藏仍会保留在“历史复盘”中。"));
}

TEST(StartFreshSessionConfirmationTest, OnlyTheDestructiveAnswerStartsOver)
{
    const std::vector<Action> expected {
        { .title = QString::fromUtf8("清空并重新开始"), .role = Role::destructive, .answer = Answer::startOver },
        { .title = QString::fromUtf8("取消"), .role = Role::cancel, .answer = Answer::cancel },
    };
    // The whole list is compared, so the destructive action must come first and the cancel action
    // second, each carrying its own answer.
    EXPECT_EQ(StartFreshSessionConfirmation::alertActions(), expected);
    EXPECT_EQ(StartFreshSessionConfirmation::effect(Answer::startOver), Effect::startFreshSession);
    // Only startOver has an effect; cancelling does nothing.
    EXPECT_EQ(StartFreshSessionConfirmation::effect(Answer::cancel), Effect::nothing);
}

TEST(StartFreshSessionConfirmationTest, IsShownWhereStartingOverCanAct)
{
    struct Case {
        WorkdayState state;
        bool shown;
    };
    // The button shows only while paused, selecting turns or completed. In the other four states,
    // including capturing, it is hidden.
    const Case cases[] = {
        { WorkdayState::setupRequired, false },
        { WorkdayState::ready, false },
        { WorkdayState::capturing, false },
        { WorkdayState::paused, true },
        { WorkdayState::selectingTurns, true },
        { WorkdayState::finishing, false },
        { WorkdayState::completed, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StartFreshSessionConfirmation::isShown(c.state), c.shown) << static_cast<int>(c.state);
}

} // namespace start_fresh_session_confirmation_tests

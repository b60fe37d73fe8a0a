/*
 * Supplies the start-over button, its confirmation alert and the mapping from each answer to its
 * effect. It also gives the workday states in which the button appears.
 */
#include "Corvale/shell/StartFreshSessionConfirmation.h"

namespace Corvale {

QString StartFreshSessionConfirmation::buttonTitle()
{
    return QString::fromUtf8("重新开始");
}

QString StartFreshSessionConfirmation::alertTitle()
{
    return QString::fromUtf8("清空当前内容并重新开始？");
}

QString StartFreshSessionConfirmation::alertMessage()
{
    return QString::fromUtf8("这会清除当前尚未完成复盘的转写内容。已经生成的练习卡片和收藏仍会保留在“历史复盘”中。");
}

std::vector<StartFreshSessionConfirmation::Action> StartFreshSessionConfirmation::alertActions()
{
    return {
        { .title = QString::fromUtf8("清空并重新开始"), .role = Role::destructive, .answer = Answer::startOver },
        { .title = QString::fromUtf8("取消"), .role = Role::cancel, .answer = Answer::cancel },
    };
}

StartFreshSessionConfirmation::Effect StartFreshSessionConfirmation::effect(Answer answer) noexcept
{
    // Only startOver asks for startFreshSession; cancel does nothing.
    return answer == Answer::startOver ? Effect::startFreshSession : Effect::nothing;
}

bool StartFreshSessionConfirmation::isShown(WorkdayState workdayState) noexcept
{
    // Every state is named explicitly. The trailing return false covers only a value outside the
    // enumeration.
    switch (workdayState) {
    case WorkdayState::paused:
    case WorkdayState::selectingTurns:
    case WorkdayState::completed:
        // Paused, turn selection and the completed review are the states where starting over can
        // act.
        return true;
    case WorkdayState::setupRequired:
    case WorkdayState::ready:
    case WorkdayState::capturing:
    case WorkdayState::finishing:
        // During setup, while ready, while capturing and while finishing, the button stays hidden.
        break;
    }
    return false;
}

} // namespace Corvale

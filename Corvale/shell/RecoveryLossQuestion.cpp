/*
 * Supplies the text and the two buttons of the question asked before a recovery would drop turns
 * kept only in memory.
 */
#include "Corvale/shell/RecoveryLossQuestion.h"

namespace Corvale {

QString RecoveryLossQuestion::title()
{
    return QString::fromUtf8("当前转写有内容尚未保存");
}

QString RecoveryLossQuestion::message(int unsavedTurnCount)
{
    // Both %1 markers take the same count; for example, 4 fills both places with 4.
    return QString::fromUtf8("当前转写中有 %1 段未能加密保存到这台电脑，目前只在内存中。继续上次内容会替换当前转写，"
                             "这 %1 段会丢失。\n\n"
                             "选择“保留当前转写”，当前转写不变，上次的内容仍加密保存在这台电脑上；"
                             "实时转写页面会说明保存失败的原因。")
        .arg(unsavedTurnCount);
}

std::vector<RecoveryLossQuestion::Action> RecoveryLossQuestion::actions()
{
    // The destructive answer comes first, and keepCurrent carries the cancel role.
    return {
        { .title = QString::fromUtf8("仍然继续上次内容"), .role = Role::destructive, .answer = Answer::recoverAnyway },
        { .title = QString::fromUtf8("保留当前转写"), .role = Role::cancel, .answer = Answer::keepCurrent },
    };
}

} // namespace Corvale

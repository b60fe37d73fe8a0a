#include "Corvale/shell/QuitQuestion.h"

namespace Corvale {

bool QuitQuestion::isAsked(Source source, int unsavedTurnCount) noexcept
{
    return source == Source::user && unsavedTurnCount > 0;
}

QString QuitQuestion::title()
{
    return QString::fromUtf8("有转写内容尚未保存");
}

QString QuitQuestion::message(int unsavedTurnCount)
{
    return QString::fromUtf8("有 %1 段转写未能加密保存到这台电脑，目前只在内存中。现在退出，这些转写会丢失。\n\n"
                             "选择“取消”，Corvale会继续运行并保留这些转写；实时转写页面会说明保存失败的原因。")
        .arg(unsavedTurnCount);
}

std::vector<QuitQuestion::Action> QuitQuestion::actions()
{
    return {
        { .title = QString::fromUtf8("仍然退出"), .role = Role::destructive, .answer = Answer::quitAnyway },
        { .title = QString::fromUtf8("取消"), .role = Role::cancel, .answer = Answer::cancel },
    };
}

bool QuitQuestion::quits(Answer answer) noexcept
{
    return answer == Answer::quitAnyway;
}

QString QuitQuestion::lossEvent(int unsavedTurnCount)
{
    return QStringLiteral("quit_unsaved_turns_lost_%1").arg(unsavedTurnCount);
}

} // namespace Corvale

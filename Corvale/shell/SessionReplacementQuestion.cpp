/*
 * Decides whether the main window asks before a held session replacement would drop turns kept
 * only in memory. It also words the question and its buttons for the kind of replacement held: a
 * recovery, or a fresh start.
 */
#include "Corvale/shell/SessionReplacementQuestion.h"

namespace Corvale {

std::optional<SessionReplacementQuestion::Asked> SessionReplacementQuestion::asked(bool localDataAccessible,
    std::optional<SessionReplacement> held, int unsavedTurnCount, bool answerBeingTaken, bool captureUnderWay)
{
    // Each of these conditions suppresses the question: no local data access, nothing held, no
    // unsaved turns (zero or negative), an answer already being taken, or capture under way.
    if (!localDataAccessible || !held || unsavedTurnCount <= 0 || answerBeingTaken || captureUnderWay) {
        return std::nullopt;
    }
    // The count is taken as passed, so the message reflects the count at the moment of asking.
    return Asked { .replacement = *held, .unsavedTurnCount = unsavedTurnCount };
}

QString SessionReplacementQuestion::title()
{
    return QString::fromUtf8("当前转写有内容尚未保存");
}

QString SessionReplacementQuestion::message(const Asked& asked)
{
    // Any replacement other than recovery is worded as starting a new transcript.
    const bool recovery = asked.replacement == SessionReplacement::recovery;
    const QString replacing = recovery ? QString::fromUtf8("继续上次内容") : QString::fromUtf8("开始新的转写");
    const QString kept = recovery ? QString::fromUtf8("当前转写不变，上次的内容仍加密保存在这台电脑上")
                                  : QString::fromUtf8("不会开始新的转写，当前转写不变");
    // %1 appears twice and takes the count both times. %2 takes the replacing phrase and %3 the
    // kept phrase; for example, 2 with a recovery reads 有 2 段 and later 这 2 段会丢失.
    return QString::fromUtf8(
        "当前转写中有 %1 段未能加密保存到这台电脑，目前只在内存中。%2会替换当前转写，这 %1 段会丢失。"
        "\n\n选择“保留当前转写”，%3；实时转写页面会说明保存失败的原因。")
        .arg(QString::number(asked.unsavedTurnCount), replacing, kept);
}

std::vector<SessionReplacementQuestion::Action> SessionReplacementQuestion::actions(SessionReplacement replacement)
{
    // Only the destructive button's title depends on the replacement; the keep button is the same
    // for both kinds.
    const QString replaceTitle = replacement == SessionReplacement::recovery ? QString::fromUtf8("仍然继续上次内容")
                                                                             : QString::fromUtf8("仍然开始新的转写");
    return {
        { .title = replaceTitle, .role = Role::destructive, .answer = Answer::replaceAnyway },
        { .title = QString::fromUtf8("保留当前转写"), .role = Role::cancel, .answer = Answer::keepCurrent },
    };
}

} // namespace Corvale

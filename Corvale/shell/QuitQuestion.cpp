/*
 * Decides whether a quit asks the user, and builds the question's title, message, buttons and loss
 * diagnostics from one AtStake. The message is one of three texts, picked by which losses are
 * present: unsaved turns only, audio only, or both. For user quits, isAsked() already rules out
 * the case with neither.
 */
#include "Corvale/shell/QuitQuestion.h"

#include "Corvale/capture/AudioLengthText.h"

namespace Corvale {

namespace {

// Only a positive duration counts as audio. Zero or a negative value is treated as none, which
// matches AtStake::isEmpty().
bool hasAudio(const QuitQuestion::AtStake& atStake)
{
    return atStake.untranscribedAudio > std::chrono::milliseconds::zero();
}

} // namespace

bool QuitQuestion::isAsked(Source source, const AtStake& atStake) noexcept
{
    // A quit driven by a signal never asks, whatever is at stake.
    return source == Source::user && !atStake.isEmpty();
}

QString QuitQuestion::title(const AtStake& atStake)
{
    // Turns take precedence, so with both turns and audio the title speaks of unsaved transcripts.
    return atStake.unsavedTurnCount > 0 ? QString::fromUtf8("有转写内容尚未保存") : QString::fromUtf8("有录音尚未转写");
}

QString QuitQuestion::message(const AtStake& atStake)
{
    // Formatted before the branches; the turns-only text does not use it.
    const QString audio = AudioLengthText::of(atStake.untranscribedAudio);
    // No audio gives the turns-only text, which names just the count; for example, 3 turns fill
    // its %1 with 3.
    if (!hasAudio(atStake)) {
        return QString::fromUtf8("有 %1 段转写未能加密保存到这台电脑，目前只在内存中。现在退出，这些转写会丢失。\n\n"
                                 "选择“取消”，Corvale会继续运行并保留这些转写；实时转写页面会说明保存失败的原因。")
            .arg(atStake.unsavedTurnCount);
    }
    // Audio without turns gives the audio-only text, with the length text placed straight before
    // the word for recording.
    if (atStake.unsavedTurnCount <= 0) {
        return QString::fromUtf8("有 %1录音还没有转写：内置语音模型停止运行后，这段录音保留在内存中，等模型重新"
                                 "加载后再转写。现在退出，这段录音会丢失。\n\n"
                                 "选择“取消”，Corvale会继续运行并保留这段录音；继续录音或开始复盘时会先转写它。")
            .arg(audio);
    }
    // Both are present. The turn count fills %1 and the audio length fills %2, following the order
    // of the .arg calls.
    return QString::fromUtf8("有 %1 段转写未能加密保存到这台电脑，目前只在内存中；还有 %2录音还没有转写。现在退出，"
                             "这些内容都会丢失。\n\n"
                             "选择“取消”，Corvale会继续运行并保留它们；实时转写页面会说明原因。")
        .arg(atStake.unsavedTurnCount)
        .arg(audio);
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

// One event is produced per kind of loss, turns first, with the count built into the name. For
// example, 2 unsaved turns give quit_unsaved_turns_lost_2. An empty AtStake yields no events.
std::vector<QString> QuitQuestion::lossEvents(const AtStake& atStake)
{
    std::vector<QString> events;
    if (atStake.unsavedTurnCount > 0) {
        events.push_back(QStringLiteral("quit_unsaved_turns_lost_%1").arg(atStake.unsavedTurnCount));
    }
    if (hasAudio(atStake)) {
        events.push_back(QStringLiteral("quit_untranscribed_audio_lost_%1")
                             .arg(AudioLengthText::seconds(atStake.untranscribedAudio)));
    }
    return events;
}

} // namespace Corvale

/*
 * Builds the three kinds of recogniser-stopped error. Each keeps an English cause for the log and
 * passes a Chinese description and its kind to KindedError.
 */
#include "Corvale/capture/RecognizerStoppedError.h"

#include "Corvale/capture/AudioLengthText.h"
#include "Corvale/capture/ModelFailureLine.h"

namespace Corvale {

RecognizerStoppedError::RecognizerStoppedError(Kind kind, std::string cause, const std::string& description)
    : KindedError(kind, description)
    , cause_(std::move(cause))
{
}

RecognizerStoppedError RecognizerStoppedError::modelStopped(std::string cause)
{
    // The description shows ModelFailureLine's rendering of the cause, while the full cause is
    // moved into the error unchanged.
    const std::string description = "App 内置语音模型停止运行了（" + ModelFailureLine::of(cause) + "）。";
    return RecognizerStoppedError(Kind::modelStopped, std::move(cause), description);
}

RecognizerStoppedError RecognizerStoppedError::noAnswer(std::chrono::seconds waited)
{
    // The cause and the description both state the same whole-second bound.
    const std::string cause = "a recognition did not answer within " + std::to_string(waited.count()) + " s";
    return RecognizerStoppedError(Kind::noAnswer, cause,
        "App 内置语音模型在 " + std::to_string(waited.count())
            + " 秒内没有给出转写结果，已被停止，可能是这台电脑太忙了。");
}

RecognizerStoppedError RecognizerStoppedError::noAnswerInTime(std::chrono::seconds waited)
{
    // Zero means no recognition could begin, so the cause says no time was left instead of giving
    // a count.
    if (waited <= std::chrono::seconds::zero()) {
        return RecognizerStoppedError(Kind::noAnswer, "no time was left to wait for a recognition",
            "App 内置语音模型没能在等待的时间内给出转写结果，可能是这台电脑太忙了。");
    }
    // A positive waited is the time that was left of the limit, which the cause names but the
    // description does not.
    const std::string cause = "a recognition did not answer within the " + std::to_string(waited.count())
        + " s left of a pause's or finish's wait";
    return RecognizerStoppedError(
        Kind::noAnswer, cause, "App 内置语音模型没能在等待的时间内给出转写结果，已被停止，可能是这台电脑太忙了。");
}

RecognizerStoppedError RecognizerStoppedError::keepsFailing(
    int failures, std::chrono::milliseconds lost, std::string cause)
{
    const std::string count = std::to_string(failures);
    // The failure count appears twice in the description, and lost is rendered by AudioLengthText.
    const std::string description = "App 内置语音模型连续 " + count + " 段转写都失败了（" + ModelFailureLine::of(cause)
        + "），这 " + count + " 段共 " + AudioLengthText::of(lost).toStdString() + "录音没有转写。";
    return RecognizerStoppedError(Kind::keepsFailing, std::move(cause), description);
}

} // namespace Corvale

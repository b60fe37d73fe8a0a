#include "Corvale/capture/RecognizerStoppedError.h"

namespace Corvale {

RecognizerStoppedError::RecognizerStoppedError(Kind kind, std::string cause, const std::string& description)
    : KindedError(kind, description)
    , cause_(std::move(cause))
{
}

RecognizerStoppedError RecognizerStoppedError::modelStopped(std::string cause)
{
    const std::string description = "App 内置语音模型停止运行了（" + cause + "）。";
    return RecognizerStoppedError(Kind::modelStopped, std::move(cause), description);
}

RecognizerStoppedError RecognizerStoppedError::noAnswer(std::chrono::seconds bound)
{
    const std::string cause = "a recognition did not answer within " + std::to_string(bound.count()) + " s";
    return RecognizerStoppedError(Kind::noAnswer, cause,
        "App 内置语音模型在 " + std::to_string(bound.count()) + " 秒内没有给出转写结果，已被停止。");
}

RecognizerStoppedError RecognizerStoppedError::keepsFailing(int failures, std::string cause)
{
    const std::string description
        = "App 内置语音模型连续 " + std::to_string(failures) + " 段转写都失败了（" + cause + "），这几段没有转写。";
    return RecognizerStoppedError(Kind::keepsFailing, std::move(cause), description);
}

} // namespace Corvale

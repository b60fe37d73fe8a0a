/*
 * Builds each transcription error with its kind's user-facing text as the message.
 */
#include "Corvale/capture/TranscriptionError.h"

namespace Corvale {

TranscriptionError::TranscriptionError(Kind kind)
    : KindedError(kind, errorDescription(kind))
{
}

std::string TranscriptionError::errorDescription(Kind kind)
{
    switch (kind) {
    case Kind::englishUnsupported:
        return "这台电脑还没有可用的英文语音转写能力。";
    case Kind::noCompatibleOfflineModel:
        return "找不到与已安装英文离线转写模型兼容的音频格式。";
    }
    // Only an out-of-range kind reaches this line. It reuses the first kind's text.
    return "这台电脑还没有可用的英文语音转写能力。";
}

} // namespace Corvale

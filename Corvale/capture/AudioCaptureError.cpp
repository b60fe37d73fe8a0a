/*
 * Builds capture errors whose message is the Chinese user text for their kind; a kind outside the
 * switch falls back to the unavailable-input text.
 */
#include "Corvale/capture/AudioCaptureError.h"

namespace Corvale {

AudioCaptureError::AudioCaptureError(Kind kind)
    : KindedError(kind, errorDescription(kind))
{
}

std::string AudioCaptureError::errorDescription(Kind kind)
{
    switch (kind) {
    case Kind::unavailableInput:
        return "没有可用的麦克风输入。";
    case Kind::unsupportedAudioFormat:
        return "无法将当前麦克风音频转换为本机转写所需的格式。";
    }
    return "没有可用的麦克风输入。";
}

} // namespace Corvale

/*
 * Builds the page message from a one-line form of the engine's words before cause_ moves them in,
 * so nothing reads the moved-from string.
 */
#include "Corvale/capture/KeptAudioRefusedError.h"

#include "Corvale/capture/ModelFailureLine.h"

namespace Corvale {

KeptAudioRefusedError::KeptAudioRefusedError(std::string cause)
    : std::runtime_error("App 内置语音模型没能转写之前保留的录音（" + ModelFailureLine::of(cause) + "）。")
    , cause_(std::move(cause))
{
}

} // namespace Corvale

#pragma once

#include "Murmuro/tts-text/SynthesisError.h"

namespace Murmuro {

// The errors of the synthesis text front end and of Kokoro synthesis.
struct TTSErrorTag;
using TTSError = SynthesisError<TTSErrorTag>;
using TTSErrorKind = SynthesisErrorKind;

} // namespace Murmuro

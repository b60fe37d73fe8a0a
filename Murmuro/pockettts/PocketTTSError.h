#pragma once

#include "Murmuro/tts-text/SynthesisError.h"

namespace Murmuro {

// The error type of the whole PocketTTS engine. It has the cases and texts
// of TTSError but is a type of its own: a handler of Kokoro's errors must not
// swallow PocketTTS's, nor the other way round.
struct PocketTTSErrorTag;
using PocketTTSError = SynthesisError<PocketTTSErrorTag>;

} // namespace Murmuro

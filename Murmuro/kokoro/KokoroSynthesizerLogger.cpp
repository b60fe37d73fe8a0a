/*
 * Builds the synthesizer's logger on its first call and returns that one instance afterwards.
 */
#include "Murmuro/kokoro/KokoroSynthesizerLogger.h"

namespace Murmuro::KokoroSynthesizer {

const AppLogger& logger()
{
    static const AppLogger instance("KokoroSynthesizer");
    return instance;
}

} // namespace Murmuro::KokoroSynthesizer

/*
 * Maps a variant to its log label; every variant other than fiveSecond gets "15s".
 */
#include "Murmuro/kokoro/KokoroVariantLabel.h"

namespace Murmuro {

std::string kokoroVariantLabel(ModelNames::TTS::Variant variant)
{
    return variant == ModelNames::TTS::Variant::fiveSecond ? "5s" : "15s";
}

} // namespace Murmuro

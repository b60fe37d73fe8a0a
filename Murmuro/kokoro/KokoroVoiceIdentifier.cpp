/*
 * Checks a voice name's shape using ASCII ranges only, so no locale affects the result.
 */
#include "Murmuro/kokoro/KokoroVoiceIdentifier.h"

namespace Murmuro {

namespace {

bool isLowerLetter(char c)
{
    return c >= 'a' && c <= 'z';
}

bool isVoiceNameCharacter(char c)
{
    return isLowerLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

bool KokoroVoiceIdentifier::isValid(const std::string& voice)
{
    // At least one character must follow the underscore: "ab_" fails and "ab_c" passes.
    if (voice.size() < 4 || !isLowerLetter(voice[0]) || !isLowerLetter(voice[1]) || voice[2] != '_') {
        return false;
    }
    for (std::size_t i = 3; i < voice.size(); ++i) {
        if (!isVoiceNameCharacter(voice[i])) {
            return false;
        }
    }
    return true;
}

} // namespace Murmuro

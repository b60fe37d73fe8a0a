/*
 * Holds one en_US_POSIX spell-out formatter, built on the first call.
 */
#include "Murmuro/tts-text/SpellOutFormatter.h"

namespace Murmuro {

const Platform::text::SpellOutNumberFormatter& spellOutFormatter()
{
    static const Platform::text::SpellOutNumberFormatter formatter("en_US_POSIX");
    return formatter;
}

} // namespace Murmuro

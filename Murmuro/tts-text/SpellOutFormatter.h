#pragma once

#include "Platform/text/SpellOutNumberFormatter.h"

namespace Murmuro {

// The one formatter that reads every number of the text front end aloud
// (numbers, currencies, times, units and say-as): spell-out rules of
// "en_US_POSIX", whole numbers only. Created on first use, then only read.
const Platform::text::SpellOutNumberFormatter& spellOutFormatter();

} // namespace Murmuro

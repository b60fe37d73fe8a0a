#pragma once

#include "Murmuro/shared/ModelNames.h"

#include <string>

namespace Murmuro {

// How Kokoro log lines name a variant: "5s" or "15s".
std::string kokoroVariantLabel(ModelNames::TTS::Variant variant);

} // namespace Murmuro

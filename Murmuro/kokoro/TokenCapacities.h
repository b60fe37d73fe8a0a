#pragma once

#include "Murmuro/shared/ModelNames.h"

namespace Murmuro {

// The token capacities of the two Kokoro variants. `short` and `long` are
// keywords in C++, hence the trailing underscores.
struct TokenCapacities {
    int short_ = 0;
    int long_ = 0;

    int capacity(ModelNames::TTS::Variant variant) const
    {
        return variant == ModelNames::TTS::Variant::fifteenSecond ? long_ : short_;
    }

    bool operator==(const TokenCapacities&) const = default;
};

} // namespace Murmuro

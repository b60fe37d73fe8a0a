/*
 * Maps each model size to a text key, a display label and a hub repository. `fromRawValue`
 * searches `allCases`, so any key that `rawValue` produces parses back to the same case.
 */
#include "Murmuro/vocabulary/CtcModelVariant.h"

namespace Murmuro {

const std::array<CtcModelVariant, 2>& CtcModelVariant::allCases()
{
    // Built once on first call and returned by reference, so every caller shares one array.
    static const std::array<CtcModelVariant, 2> cases { ctc110m, ctc06b };
    return cases;
}

std::string CtcModelVariant::rawValue() const
{
    // Only ctc06b has its own key; every other value maps to "ctc110m".
    return value_ == ctc06b ? "ctc06b" : "ctc110m";
}

std::optional<CtcModelVariant> CtcModelVariant::fromRawValue(const std::string& rawValue)
{
    // A linear scan over both cases; an unknown key falls through to nullopt.
    for (const CtcModelVariant variant : allCases()) {
        if (variant.rawValue() == rawValue) {
            return variant;
        }
    }
    return std::nullopt;
}

std::string CtcModelVariant::displayName() const
{
    return value_ == ctc06b ? "Parakeet CTC 0.6B (pure)" : "Parakeet CTC 110M (hybrid)";
}

Repo CtcModelVariant::repo() const
{
    return value_ == ctc06b ? Repo::parakeetCtc06b : Repo::parakeetCtc110m;
}

} // namespace Murmuro

#pragma once

#include "Murmuro/shared/Repo.h"

#include <array>
#include <optional>
#include <string>

namespace Murmuro {

// The CTC model sizes, in this order. A small value class around the case
// enumeration, so a case reads `CtcModelVariant::ctc06b` and can be asked
// `variant.repo()`.
class CtcModelVariant {
public:
    enum Case {
        ctc110m,
        ctc06b,
    };

    constexpr CtcModelVariant(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    static const std::array<CtcModelVariant, 2>& allCases();

    std::string rawValue() const;
    // Case-sensitive: "ctc110M" gives nothing.
    static std::optional<CtcModelVariant> fromRawValue(const std::string& rawValue);

    std::string displayName() const;
    Repo repo() const;

private:
    Case value_;
};

} // namespace Murmuro

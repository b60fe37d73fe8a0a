#pragma once

#include "Murmuro/shared/Repo.h"

#include <array>
#include <optional>
#include <string>

namespace Murmuro {

// The Qwen3 model sets, in this order: full precision and 8-bit weights,
// two sub-folders of one hub repository. A small value class around the
// case enumeration, so a case reads `Qwen3AsrVariant::f32` and can be asked
// `variant.repo()`.
class Qwen3AsrVariant {
public:
    enum Case {
        f32,
        int8,
    };

    constexpr Qwen3AsrVariant(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    static const std::array<Qwen3AsrVariant, 2>& allCases();

    // "f32" or "int8".
    std::string rawValue() const;
    // Case-sensitive: "INT8" gives nothing.
    static std::optional<Qwen3AsrVariant> fromRawValue(const std::string& rawValue);

    Repo repo() const;

private:
    Case value_;
};

} // namespace Murmuro

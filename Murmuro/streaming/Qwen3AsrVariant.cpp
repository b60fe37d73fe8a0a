/*
 * Maps each variant case to its raw name and hub repository, and parses a name back by comparing
 * it with the raw name of each case in allCases order.
 */
#include "Murmuro/streaming/Qwen3AsrVariant.h"

namespace Murmuro {

const std::array<Qwen3AsrVariant, 2>& Qwen3AsrVariant::allCases()
{
    static const std::array<Qwen3AsrVariant, 2> cases { f32, int8 };
    return cases;
}

std::string Qwen3AsrVariant::rawValue() const
{
    // Any value other than int8 reads as "f32".
    return value_ == int8 ? "int8" : "f32";
}

std::optional<Qwen3AsrVariant> Qwen3AsrVariant::fromRawValue(const std::string& rawValue)
{
    for (const Qwen3AsrVariant variant : allCases()) {
        if (variant.rawValue() == rawValue) {
            return variant;
        }
    }
    return std::nullopt;
}

Repo Qwen3AsrVariant::repo() const
{
    // Every non-int8 value maps to the full-precision repository.
    return value_ == int8 ? Repo::qwen3AsrInt8 : Repo::qwen3Asr;
}

} // namespace Murmuro

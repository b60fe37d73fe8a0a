#pragma once

namespace Murmuro {

// The two Parakeet TDT releases.
enum class AsrModelVersion {
    v2,
    v3,
};

} // namespace Murmuro

#pragma once

namespace Murmuro {

// The CTC model sizes, in this order.
enum class CtcModelVariant {
    ctc110m,
    ctc06b,
};

} // namespace Murmuro

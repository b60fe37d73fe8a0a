#pragma once

namespace fastlist {

// The side of a row that a swipe reveals actions on.
enum class HorizontalEdge {
    leading,
    trailing,
};

} // namespace fastlist

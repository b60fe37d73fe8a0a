#pragma once

namespace fastlist {

// How a swipe action or a context-menu entry presents itself.
enum class FastListActionRole {
    normal,
    destructive,
};

} // namespace fastlist

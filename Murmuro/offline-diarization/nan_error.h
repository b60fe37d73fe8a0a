#pragma once

#include <exception>

namespace Murmuro {

// Raised inside the centroid linkage when a distance is not a number; the
// routine answers it with its status 5.
struct nan_error : std::exception {
    const char* what() const noexcept override { return "nan_error"; }
};

} // namespace Murmuro

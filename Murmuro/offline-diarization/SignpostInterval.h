#pragma once

#include <string_view>

namespace Murmuro {

// Brackets a heavy step by name, as the platform's profiler intervals would.
// Nothing on Linux reads such intervals, so it records nothing; it keeps the
// steps' names where a profiler hook would go.
class SignpostInterval {
public:
    explicit SignpostInterval(std::string_view name) noexcept { (void)name; }
    SignpostInterval(const SignpostInterval&) = delete;
    SignpostInterval& operator=(const SignpostInterval&) = delete;
};

} // namespace Murmuro

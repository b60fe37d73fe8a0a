#pragma once

#include <exception>
#include <string>

namespace Platform {

// A line for a log about `error`: its what() where it has one, else a note
// that it was not a standard exception. Never throws.
std::string describeException(const std::exception_ptr& error) noexcept;

// The exception being handled now; call it inside a catch block.
inline std::string describeCurrentException() noexcept
{
    return describeException(std::current_exception());
}

} // namespace Platform

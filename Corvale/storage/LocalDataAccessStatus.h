#pragma once

#include <ostream>
#include <string>

namespace Corvale {

// Whether the current account may use this computer's local data.
enum class LocalDataAccessStatus {
    // The current account owns the data (or, without a backend, nobody does).
    allowed,
    // Nobody owns the data yet but some predates ownership: the signed-in
    // account must confirm taking it over.
    needsClaim,
    // Another account owns the data.
    differentAccount,
    // Nothing can be decided or access is refused: no account identity, an
    // unreadable owner file, a failed claim, or an owner without a backend.
    unavailable,
};

// The case name, for logs and test output.
std::string caseName(LocalDataAccessStatus status);

inline std::ostream& operator<<(std::ostream& stream, LocalDataAccessStatus status)
{
    return stream << caseName(status);
}

} // namespace Corvale

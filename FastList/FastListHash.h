#pragma once

#include <QHashFunctions>

#include <cstddef>
#include <functional>

namespace fastlist {

// Hashes an item ID with std::hash where the type has one, else with Qt's
// qHash (QUuid, say), so any ID Qt or the standard library can hash works.
struct FastListHash {
    template <class T> std::size_t operator()(const T& value) const
    {
        if constexpr (requires { std::hash<T> {}(value); }) {
            return std::hash<T> {}(value);
        } else {
            return static_cast<std::size_t>(qHash(value));
        }
    }
};

} // namespace fastlist

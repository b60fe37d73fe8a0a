#pragma once

#include <stdexcept>
#include <utility>

namespace Platform {

// The common part of the system's error types: a case out of a closed enum,
// plus whatever `Base` holds (std::runtime_error's what() text, or a
// PlatformError's domain, code and description). A derived type states only
// its kinds, its payload and its texts.
//
// The enum lives outside the derived type (a class cannot name its own
// nested enum in its base list); the derived type still reads it as
// `Kind` through the alias below.
//
// Equality is opt-in, because two errors of the same kind are only equal
// when their payloads are: a type whose cases carry nothing publishes the
// kind-only comparison with `using KindedError::operator==;`, a type with a
// payload writes its own operator== on top of it, and any other type has
// none (comparing it does not compile rather than ignore the payload).
template <typename KindType, typename Base = std::runtime_error> class KindedError : public Base {
public:
    using Kind = KindType;

    Kind kind() const noexcept { return kind_; }

protected:
    // `baseArguments` construct Base, e.g. the what() text of a runtime_error.
    template <typename... BaseArguments>
    explicit KindedError(Kind kind, BaseArguments&&... baseArguments)
        : Base(std::forward<BaseArguments>(baseArguments)...)
        , kind_(kind)
    {
    }

    bool operator==(const KindedError& other) const noexcept { return kind_ == other.kind_; }

private:
    Kind kind_;
};

} // namespace Platform

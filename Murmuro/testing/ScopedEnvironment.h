#pragma once

#include "Platform/Environment.h"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace Murmuro::testing {

// Sets and unsets environment variables, as our code reads them, for one
// test and restores every touched variable when it goes out of scope. The
// process environment itself is never changed (see Platform::Environment).
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // Starts with `names` unset.
    explicit ScopedEnvironment(std::initializer_list<const char*> names);
    ~ScopedEnvironment();

    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    // Undone last to first, so a variable set twice comes back as it was.
    std::vector<std::unique_ptr<Platform::Environment::ScopedOverride>> overrides_;
};

} // namespace Murmuro::testing

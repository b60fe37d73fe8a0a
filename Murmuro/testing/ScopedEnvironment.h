#pragma once

#include <map>
#include <optional>
#include <string>

namespace Murmuro::testing {

// Sets and unsets process environment variables for one test and restores
// every touched variable to its earlier state when it goes out of scope.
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
    void remember(const std::string& name);

    std::map<std::string, std::optional<std::string>> saved_;
};

} // namespace Murmuro::testing

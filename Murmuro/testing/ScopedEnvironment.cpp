#include "Murmuro/testing/ScopedEnvironment.h"

#include <cstdlib>

namespace Murmuro::testing {

ScopedEnvironment::ScopedEnvironment(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        unset(name);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : saved_) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
}

void ScopedEnvironment::remember(const std::string& name)
{
    if (saved_.count(name) != 0) {
        return;
    }
    const char* current = std::getenv(name.c_str());
    saved_[name] = current != nullptr ? std::optional<std::string>(current) : std::nullopt;
}

void ScopedEnvironment::set(const std::string& name, const std::string& value)
{
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name)
{
    remember(name);
    ::unsetenv(name.c_str());
}

} // namespace Murmuro::testing

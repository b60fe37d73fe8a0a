/*
 * Keeps one Platform::Environment::ScopedOverride per set or unset call, and each override
 * restores its variable when it is destroyed.
 */
#include "Murmuro/testing/ScopedEnvironment.h"

namespace Murmuro::testing {

using Platform::Environment::ScopedOverride;

ScopedEnvironment::ScopedEnvironment(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        unset(name);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    // Popping from the back destroys the newest override first, which fixes the last-to-first
    // order the member relies on.
    while (!overrides_.empty()) {
        overrides_.pop_back();
    }
}

void ScopedEnvironment::set(const std::string& name, const std::string& value)
{
    overrides_.push_back(std::make_unique<ScopedOverride>(name, value));
}

void ScopedEnvironment::unset(const std::string& name)
{
    overrides_.push_back(std::make_unique<ScopedOverride>(name, std::nullopt));
}

} // namespace Murmuro::testing

/*
 * Keeps a process-wide table of overrides, guarded by a mutex, that value() consults before the
 * real environment and that ScopedOverride fills and restores.
 */
#include "Platform/Environment.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace Platform::Environment {

namespace {

struct Overrides {
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> values;
};

Overrides& overrides()
{
    // A function-local static, so the table exists on first use whatever the order of static
    // initialisation.
    static Overrides instance;
    return instance;
}

} // namespace

std::optional<std::string> value(const std::string& name)
{
    Overrides& table = overrides();
    {
        std::lock_guard guard(table.mutex);
        if (const auto found = table.values.find(name); found != table.values.end()) {
            // An override holding none answers none, so it hides a variable that is set.
            return found->second;
        }
    }
    // The environment is read outside the lock, which guards only the table.
    const char* system = std::getenv(name.c_str());
    return system != nullptr ? std::optional<std::string>(system) : std::nullopt;
}

ScopedOverride::ScopedOverride(std::string name, std::optional<std::string> replacement)
    : name_(std::move(name))
{
    Overrides& table = overrides();
    std::lock_guard guard(table.mutex);
    // previous_ stays empty when no override existed, and the destructor then erases the entry
    // instead of restoring one.
    if (const auto found = table.values.find(name_); found != table.values.end()) {
        previous_ = found->second;
    }
    table.values[name_] = std::move(replacement);
}

ScopedOverride::~ScopedOverride()
{
    Overrides& table = overrides();
    std::lock_guard guard(table.mutex);
    // Restoring is by name, so overrides of one name must end in the reverse order of their
    // creation for each earlier one to come back.
    if (previous_) {
        table.values[name_] = *previous_;
    } else {
        table.values.erase(name_);
    }
}

} // namespace Platform::Environment

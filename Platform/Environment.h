#pragma once

#include <optional>
#include <string>

namespace Platform::Environment {

// The value of the environment variable `name`, or none when it is unset.
// Every read of the environment by our code goes through here, so tests can
// point it elsewhere (ScopedOverride) without setenv, which is undefined
// behaviour while another thread reads the environment. Thread-safe.
std::optional<std::string> value(const std::string& name);

// For tests: while it lives, value(name) answers `replacement` (none reads as
// unset) instead of the process environment. Overrides nest; each restores
// what it replaced. The process environment itself never changes, so
// libraries that read it directly (libcurl, Qt) do not see overrides.
class ScopedOverride {
public:
    ScopedOverride(std::string name, std::optional<std::string> replacement);
    ~ScopedOverride();

    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    std::string name_;
    // The override this one replaced: none when there was none; an override
    // of "unset" is an engaged optional holding none.
    std::optional<std::optional<std::string>> previous_;
};

} // namespace Platform::Environment

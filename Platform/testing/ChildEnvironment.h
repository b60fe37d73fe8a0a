#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace Platform::testing {

// A copy of this process's environment with some variables set, for a child
// process started with posix_spawn, so that tests hand a child its variables
// without ever changing their own environment (threads may be reading it).
class ChildEnvironment {
public:
    // `variables` are "NAME=value" entries; each replaces any entry of that
    // name in the copy.
    explicit ChildEnvironment(const std::vector<std::string>& variables)
    {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view current(*entry);
            const bool replaced = std::any_of(variables.begin(), variables.end(),
                [&](const std::string& variable) { return nameOf(current) == nameOf(variable); });
            if (!replaced) {
                entries_.emplace_back(current);
            }
        }
        entries_.insert(entries_.end(), variables.begin(), variables.end());
        for (std::string& entry : entries_) {
            pointers_.push_back(entry.data());
        }
        pointers_.push_back(nullptr);
    }

    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    // The null-terminated array posix_spawn takes; valid while this lives.
    char** envp() { return pointers_.data(); }

private:
    static std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

} // namespace Platform::testing

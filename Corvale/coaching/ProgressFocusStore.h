#pragma once

#include "Corvale/model/IssueType.h"
#include "Platform/Defaults.h"

#include <optional>
#include <utility>

namespace Corvale {

// The issue type the user chose to work on next, kept as its raw value in
// the user defaults.
class ProgressFocusStore {
public:
    explicit ProgressFocusStore(Platform::Defaults defaults)
        : defaults_(std::move(defaults))
    {
    }

    static constexpr char key[] = "progress.nextFocus.v1";

    // None when nothing is stored or the stored value is no known issue type;
    // an unknown value is left as it is.
    std::optional<IssueType> load() const;
    // No value removes the key.
    void save(std::optional<IssueType> focus);
    void clear();

private:
    Platform::Defaults defaults_;
};

} // namespace Corvale

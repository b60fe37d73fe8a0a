#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/base/AppDataScope.h"
#include "Platform/Defaults.h"

#include <optional>

namespace Corvale {

// The issue type the user chose to work on next, kept as its raw value in
// the user defaults.
class ProgressFocusStore {
public:
    ProgressFocusStore() = delete;

    static constexpr char key[] = "progress.nextFocus.v1";

    // None when nothing is stored or the stored value is no known issue type;
    // an unknown value is left as it is.
    static std::optional<IssueType> load(Platform::Defaults defaults = AppDataScope::defaults());
    // No value removes the key.
    static void save(std::optional<IssueType> focus, Platform::Defaults defaults = AppDataScope::defaults());
    static void clear(Platform::Defaults defaults = AppDataScope::defaults());
};

} // namespace Corvale

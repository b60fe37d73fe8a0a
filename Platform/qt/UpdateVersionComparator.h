#pragma once

#include <string_view>

namespace Platform::qt {

// Orders release versions as people write them: "1.10" is newer than "1.9",
// "2.0" than "2.0b3" (a letter part after the common start marks a
// pre-release), "1.0.1" than "1.0". Digit runs compare by value (of any
// length), letter runs by their bytes, and any other character only
// separates.
class UpdateVersionComparator {
public:
    UpdateVersionComparator() = delete;

    // Negative when `a` is older than `b`, zero when they are the same
    // release, positive when `a` is newer.
    static int compare(std::string_view a, std::string_view b);
};

} // namespace Platform::qt

/*
 * Compares versions by splitting each into runs of ASCII digits or ASCII letters (partsOf) and
 * comparing the runs pairwise (compareParts). When one list of runs is a prefix of the other, the
 * kind of the first extra run decides. Dots, dashes and all other characters are dropped, so "1.0"
 * and "1-0" compare equal.
 */
#include "Platform/qt/UpdateVersionComparator.h"

#include <algorithm>
#include <vector>

namespace Platform::qt {

namespace {

// The text points into the caller's string, which must outlive the parts.
struct Part {
    bool numeric = false;
    std::string_view text;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::vector<Part> partsOf(std::string_view version)
{
    std::vector<Part> parts;
    std::size_t index = 0;
    while (index < version.size()) {
        const char c = version[index];
        // Separators are skipped; an empty or all-separator version yields no parts. "2.0b3" gives
        // 2, 0, b, 3.
        if (!isDigit(c) && !isLetter(c)) {
            ++index;
            continue;
        }
        const bool numeric = isDigit(c);
        const std::size_t start = index;
        while (index < version.size() && (numeric ? isDigit(version[index]) : isLetter(version[index]))) {
            ++index;
        }
        parts.push_back(Part { numeric, version.substr(start, index - start) });
    }
    return parts;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

// By value, without overflow: leading zeros go, then the longer is larger.
int compareNumbers(std::string_view a, std::string_view b)
{
    // find_first_not_of gives npos for an all-zero run, clamped to the size, so "000" becomes
    // empty and equals "0".
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    return sign(a.compare(b));
}

int compareParts(const Part& a, const Part& b)
{
    if (a.numeric && b.numeric) {
        return compareNumbers(a.text, b.text);
    }
    if (a.numeric != b.numeric) {
        // "1.0.1" is newer than "1.0b".
        return a.numeric ? 1 : -1;
    }
    // Letter runs compare by bytes, so case matters: "B" sorts before "a".
    return sign(a.text.compare(b.text));
}

} // namespace

int UpdateVersionComparator::compare(std::string_view a, std::string_view b)
{
    const std::vector<Part> left = partsOf(a);
    const std::vector<Part> right = partsOf(b);
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t index = 0; index < common; ++index) {
        if (const int order = compareParts(left[index], right[index]); order != 0) {
            return order;
        }
    }
    if (left.size() == right.size()) {
        return 0;
    }
    // The longer one goes on: a number makes it newer ("1.0.1"), letters a
    // pre-release of the shorter ("1.0b1").
    if (left.size() > right.size()) {
        // For "2.0b3" against "2.0", the common length is 2 and the extra run "b" is letters, so
        // the result is -1 (older).
        return left[common].numeric ? 1 : -1;
    }
    return right[common].numeric ? -1 : 1;
}

} // namespace Platform::qt

/*
 * Splits a tile's value text at "/" into a count and a limit, and reads both pieces as integers to
 * flag a count over its limit. Any value that does not give exactly two pieces is shown whole.
 */
#include "Corvale/review-ui/ProgressValueParts.h"

#include <limits>

namespace Corvale {

namespace {

constexpr QChar pieceSeparator = u'/';

} // namespace

ProgressValueParts ProgressValueParts::of(const QString& value)
{
    const QStringList split = pieces(value);
    // "12", "/30", "12/" and "" each give fewer than two pieces, so they are kept whole.
    if (split.size() != 2) {
        return ProgressValueParts { .whole = value };
    }
    return ProgressValueParts {
        .isCountAgainstLimit = true,
        .count = split[0],
        .limitText = pieceSeparator + split[1],
        .isOverLimit = number(split[0]) > number(split[1]),
        .whole = {},
    };
}

QStringList ProgressValueParts::pieces(const QString& value)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype index = 0; index < value.size(); ++index) {
        if (value[index] != pieceSeparator) {
            continue;
        }
        // Empty pieces are skipped, but start still moves past the separator.
        if (index > start) {
            result.append(value.sliced(start, index - start));
        }
        start = index + 1;
        // This stops at the first separator after a non-empty piece. For "//12/3", the two leading
        // separators leave result empty, "12" is appended at index 4, and "3" follows.
        if (!result.isEmpty()) {
            break;
        }
    }
    if (start < value.size()) {
        result.append(value.sliced(start));
    }
    return result;
}

std::int64_t ProgressValueParts::number(QStringView piece) noexcept
{
    qsizetype index = 0;
    bool negative = false;
    if (index < piece.size() && (piece[index] == u'+' || piece[index] == u'-')) {
        negative = piece[index] == u'-';
        ++index;
    }
    // A bare "", "+" or "-" reads as 0.
    if (index == piece.size()) {
        return 0;
    }
    // Accumulated as a negative number, whose range reaches the minimum.
    constexpr std::int64_t minimum = std::numeric_limits<std::int64_t>::min();
    std::int64_t accumulated = 0;
    for (; index < piece.size(); ++index) {
        const char16_t unit = piece[index].unicode();
        if (unit < u'0' || unit > u'9') {
            return 0;
        }
        const int digit = unit - u'0';
        // The value is built as a negative number. This check refuses any step where accumulated *
        // 10 - digit would go below the minimum.
        if (accumulated < (minimum + digit) / 10) {
            return 0;
        }
        accumulated = accumulated * 10 - digit;
    }
    if (!negative) {
        // "+9223372036854775808" reaches the minimum, which has no positive counterpart, so it
        // reads as 0.
        if (accumulated == minimum) {
            return 0;
        }
        return -accumulated;
    }
    return accumulated;
}

} // namespace Corvale

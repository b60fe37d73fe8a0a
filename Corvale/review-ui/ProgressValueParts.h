#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace Corvale {

// How a pipeline tile shows its value: a count against its limit ("12/30":
// the count large, "/30" small, both orange when the count is over the
// limit), or else the value whole.
struct ProgressValueParts {
    bool isCountAgainstLimit = false;
    // The count's text as written (not the number read from it).
    QString count {};
    // "/" followed by the limit's text as written.
    QString limitText {};
    bool isOverLimit = false;
    // The value itself, when it is not a count against a limit.
    QString whole {};

    bool operator==(const ProgressValueParts&) const = default;

    static ProgressValueParts of(const QString& value);

    // The value split at "/" into at most two non-empty pieces: empty pieces
    // are dropped, the first "/" after a non-empty piece splits, and the rest
    // (further "/" included) is the second piece. "12/30" gives 12 and 30;
    // "/30", "12/" and "12" give one piece; "1/2/3" gives 1 and "2/3".
    static QStringList pieces(const QString& value);

    // The piece read as an optionally signed decimal 64-bit integer; 0 for
    // anything else (letters, spaces, a "/", an empty piece, overflow).
    static std::int64_t number(QStringView piece) noexcept;
};

} // namespace Corvale

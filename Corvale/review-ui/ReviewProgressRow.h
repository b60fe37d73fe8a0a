#pragma once

#include <QString>

namespace Corvale {

// The processing page's count of the running round: a sentence and a bar
// that stands at `value` of `total`.
struct ReviewProgressRow {
    QString text {};
    double value = 0;
    double total = 0;

    bool operator==(const ReviewProgressRow&) const = default;
};

} // namespace Corvale

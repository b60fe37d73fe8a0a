#pragma once

#include "Corvale/shell/NamedColor.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace Corvale {

// The change a metric row shows at its trailing edge: the arrow and the
// colour carry the direction, the text only the size.
struct ProgressChangeLabel {
    QString text {};
    // None for the forms without an arrow.
    std::optional<QString> symbol {};
    NamedColor color = NamedColor::tertiary;

    bool operator==(const ProgressChangeLabel&) const = default;

    // "积累中" without a percent, the size with a down arrow in the accent
    // colour from 10 up, with an up arrow in orange from -10 down, else
    // "基本稳定".
    static ProgressChangeLabel make(std::optional<std::int64_t> improvementPercent);

    // The size of a change without its sign: "明显减少" or "明显增加" from
    // 200 percent either way, else the number and "%".
    static QString changeText(std::int64_t percent);
};

} // namespace Corvale

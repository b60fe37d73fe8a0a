/*
 * Formats an audio length as Chinese text after rounding it to whole seconds.
 */
#include "Corvale/capture/AudioLengthText.h"

#include <algorithm>

namespace Corvale {

std::int64_t AudioLengthText::seconds(std::chrono::milliseconds length)
{
    const std::int64_t milliseconds = length.count();
    // Rounds half up: 1499 ms gives 1, 1500 ms gives 2, and 1 ms, which rounds to 0, is raised to
    // 1.
    return milliseconds <= 0 ? 0 : std::max<std::int64_t>((milliseconds + 500) / 1000, 1);
}

QString AudioLengthText::of(std::chrono::milliseconds length)
{
    const std::int64_t seconds = AudioLengthText::seconds(length);
    if (seconds < 60) {
        return QStringLiteral("%1 秒").arg(seconds);
    }
    if (seconds % 60 == 0) {
        return QStringLiteral("%1 分钟").arg(seconds / 60);
    }
    return QStringLiteral("%1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
}

} // namespace Corvale

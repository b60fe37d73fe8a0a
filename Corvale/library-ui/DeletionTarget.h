#pragma once

#include <QString>

#include <optional>

namespace Corvale {

// Which local data the settings' deletion alert confirms: the data dated
// today, or all of it. The raw value identifies the case.
enum class DeletionTarget {
    today,
    all,
};

QString rawValue(DeletionTarget target);
// Exactly "today" or "all", compared case-sensitively.
std::optional<DeletionTarget> deletionTargetFromRawValue(const QString& rawValue);

} // namespace Corvale

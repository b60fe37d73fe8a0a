/*
 * Maps each deletion target to its raw string and back; parsing tries every case through rawValue,
 * so the two directions cannot disagree.
 */
#include "Corvale/library-ui/DeletionTarget.h"

namespace Corvale {

QString rawValue(DeletionTarget target)
{
    switch (target) {
    case DeletionTarget::today:
        return QStringLiteral("today");
    case DeletionTarget::all:
        return QStringLiteral("all");
    }
    // Reached only for a value outside the enum's named cases, which falls back to the today text.
    return QStringLiteral("today");
}

std::optional<DeletionTarget> deletionTargetFromRawValue(const QString& rawValue)
{
    for (const DeletionTarget target : { DeletionTarget::today, DeletionTarget::all }) {
        if (Corvale::rawValue(target) == rawValue) {
            return target;
        }
    }
    return std::nullopt;
}

} // namespace Corvale

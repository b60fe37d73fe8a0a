/*
 * Keeps the user's chosen next focus as an issue type's raw value under one defaults key; saving
 * none removes it.
 */
#include "Corvale/coaching/ProgressFocusStore.h"

namespace Corvale {

std::optional<IssueType> ProgressFocusStore::load() const
{
    const auto raw = defaults_.stringForKey(key);
    if (!raw) {
        return std::nullopt;
    }
    // A stored string that matches no type gives no focus.
    return IssueType::fromRawValue(QString::fromStdString(*raw));
}

void ProgressFocusStore::save(std::optional<IssueType> focus)
{
    if (!focus) {
        defaults_.removeObjectForKey(key);
        return;
    }
    defaults_.set(focus->rawValue().toStdString(), key);
}

void ProgressFocusStore::clear()
{
    defaults_.removeObjectForKey(key);
}

} // namespace Corvale

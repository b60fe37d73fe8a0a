#include "Corvale/coaching/ProgressFocusStore.h"

namespace Corvale {

std::optional<IssueType> ProgressFocusStore::load(Platform::Defaults defaults)
{
    const auto raw = defaults.stringForKey(key);
    if (!raw) {
        return std::nullopt;
    }
    return IssueType::fromRawValue(QString::fromStdString(*raw));
}

void ProgressFocusStore::save(std::optional<IssueType> focus, Platform::Defaults defaults)
{
    if (!focus) {
        defaults.removeObjectForKey(key);
        return;
    }
    defaults.set(focus->rawValue().toStdString(), key);
}

void ProgressFocusStore::clear(Platform::Defaults defaults)
{
    defaults.removeObjectForKey(key);
}

} // namespace Corvale

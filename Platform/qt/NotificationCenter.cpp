/*
 * Posting a name only emits posted, reaching connected receivers directly.
 */
#include "Platform/qt/NotificationCenter.h"

namespace Platform::qt {

void NotificationCenter::post(const QString& name)
{
    Q_EMIT posted(name);
}

} // namespace Platform::qt

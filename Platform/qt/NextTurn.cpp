/*
 * Defers work through a zero-delay single-shot timer tied to context's lifetime.
 */
#include "Platform/qt/NextTurn.h"

#include <QTimer>

namespace Platform::qt {

void runOnNextTurn(QObject* context, std::function<void()> work)
{
    QTimer::singleShot(0, context, std::move(work));
}

} // namespace Platform::qt

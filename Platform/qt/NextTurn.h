#pragma once

#include <QObject>

#include <functional>

namespace Platform::qt {

// Runs `work` on a later turn of the event loop, never inside the caller, and
// only while `context` is alive.
void runOnNextTurn(QObject* context, std::function<void()> work);

} // namespace Platform::qt

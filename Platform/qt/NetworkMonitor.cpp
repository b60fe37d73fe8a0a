/*
 * Gives the abstract network monitor its out-of-line virtual destructor.
 */
#include "Platform/qt/NetworkMonitor.h"

namespace Platform::qt {

NetworkMonitor::~NetworkMonitor() = default;

} // namespace Platform::qt

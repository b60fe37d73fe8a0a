/*
 * Holds the abstract updater's out-of-line default destructor.
 */
#include "Platform/qt/Updater.h"

namespace Platform::qt {

Updater::~Updater() = default;

} // namespace Platform::qt

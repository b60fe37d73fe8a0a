/*
 * Gives the coordinator interface its virtual destructor, defined out of line as default.
 */
#include "Corvale/cloud-review/ReviewSyncCoordinator.h"

namespace Corvale {

ReviewSyncCoordinator::~ReviewSyncCoordinator() = default;

} // namespace Corvale

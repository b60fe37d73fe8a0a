/*
 * Defines the interface's virtual destructor out of line.
 */
#include "Corvale/cloud-review/ReviewSyncAccount.h"

namespace Corvale {

ReviewSyncAccount::~ReviewSyncAccount() = default;

} // namespace Corvale

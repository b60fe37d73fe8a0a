/*
 * Defines the account interface's virtual destructor out of line, with the default body.
 */
#include "Corvale/base/BackendAccount.h"

namespace Corvale {

BackendAccount::~BackendAccount() = default;

} // namespace Corvale

/*
 * Defines the account subsystem's logging category, named "corvale.account".
 */
#include "Corvale/account/AccountLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(accountLog, "corvale.account")

} // namespace Corvale

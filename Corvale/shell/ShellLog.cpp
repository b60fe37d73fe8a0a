/*
 * Defines the shell's logging category under the name corvale.shell.
 */
#include "Corvale/shell/ShellLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(shellLog, "corvale.shell")

} // namespace Corvale

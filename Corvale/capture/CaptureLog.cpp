/*
 * Defines the logging category the capture code writes its messages under.
 */
#include "Corvale/capture/CaptureLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(captureLog, "corvale.capture")

} // namespace Corvale

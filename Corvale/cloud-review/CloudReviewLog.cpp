/*
 * Defines the "corvale.cloud-review" logging category that the header declares.
 */
#include "Corvale/cloud-review/CloudReviewLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(cloudReviewLog, "corvale.cloud-review")

} // namespace Corvale

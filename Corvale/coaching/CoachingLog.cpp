/*
 * Defines the coaching logging category that the header declares.
 */
#include "Corvale/coaching/CoachingLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(coachingLog, "corvale.coaching")

} // namespace Corvale

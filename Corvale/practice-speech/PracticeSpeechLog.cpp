/*
 * Defines the practice-speech logging category that its header declares.
 */
#include "Corvale/practice-speech/PracticeSpeechLog.h"

namespace Corvale {

Q_LOGGING_CATEGORY(practiceSpeechLog, "corvale.practice-speech")

} // namespace Corvale

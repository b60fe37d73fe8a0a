/*
 * Holds the abstract speech interface's out-of-line default destructor.
 */
#include "Platform/qt/SystemSpeech.h"

namespace Platform::qt {

SystemSpeech::~SystemSpeech() = default;

} // namespace Platform::qt

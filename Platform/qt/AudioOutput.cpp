/*
 * Gives the abstract output an out-of-line defaulted destructor.
 */
#include "Platform/qt/AudioOutput.h"

namespace Platform::qt {

AudioOutput::~AudioOutput() = default;

} // namespace Platform::qt

#pragma once

#include <QLoggingCategory>

namespace Corvale {

// Everything the practice-speech subsystem logs, as "corvale.practice-speech":
// why Kokoro audio gave way to the system voice, which no caller is told.
Q_DECLARE_LOGGING_CATEGORY(practiceSpeechLog)

} // namespace Corvale

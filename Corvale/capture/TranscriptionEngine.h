#pragma once

#include <QString>

#include <array>
#include <optional>

namespace Corvale {

// Which recogniser transcribes the user: the system's own (`apple`, the
// default) or the engine's transducer (`murmuro`). The raw value is what is
// stored and what identifies the case.
enum class TranscriptionEngine {
    apple,
    murmuro,
};

namespace TranscriptionEngineCases {
// Declaration order, which is also the order of the settings list.
inline constexpr std::array<TranscriptionEngine, 2> allCases { TranscriptionEngine::apple,
    TranscriptionEngine::murmuro };
} // namespace TranscriptionEngineCases

QString rawValue(TranscriptionEngine engine);
// Exactly "apple" or "murmuro", compared case-sensitively.
std::optional<TranscriptionEngine> transcriptionEngineFromRawValue(const QString& rawValue);
// The name shown in the settings window.
QString label(TranscriptionEngine engine);

} // namespace Corvale

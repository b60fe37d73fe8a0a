#pragma once

#include <QHashFunctions>
#include <QString>

namespace Corvale {

// One Kokoro voice the user may pick for practice sentences. Identified by
// `id`, the engine's voice identifier, which is also what is stored.
struct SpeechVoiceOption {
    QString id;
    QString name;
    // Chinese, shown after the name.
    QString description;

    // What the voice picker shows: "<name> · <description>".
    QString label() const;

    bool operator==(const SpeechVoiceOption&) const = default;
};

size_t qHash(const SpeechVoiceOption& option, size_t seed = 0) noexcept;

} // namespace Corvale

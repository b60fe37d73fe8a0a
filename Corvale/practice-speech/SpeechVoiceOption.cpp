/*
 * Builds the picker label, and a hash over all three fields to match the defaulted equality.
 */
#include "Corvale/practice-speech/SpeechVoiceOption.h"

namespace Corvale {

QString SpeechVoiceOption::label() const
{
    return name + QStringLiteral(" \u00B7 ") + description;
}

size_t qHash(const SpeechVoiceOption& option, size_t seed) noexcept
{
    return qHashMulti(seed, option.id, option.name, option.description);
}

} // namespace Corvale

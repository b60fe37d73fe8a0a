#pragma once

#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace Corvale {

// The two rates a practice sentence is spoken at. A small value class around
// the case enumeration, so a case reads `PracticeSpeechRate::slow` and
// answers `rate.audioPlayerRate()`.
class PracticeSpeechRate {
public:
    enum Case {
        normal,
        slow,
    };

    constexpr PracticeSpeechRate(Case value)
        : value_(value)
    {
    }
    constexpr operator Case() const { return value_; }

    static constexpr std::array<Case, 2> allCases { normal, slow };

    // The Chinese words a practice card shows for the rate.
    QString accessibilityLabel() const;
    // Playback-rate factor for synthesized audio (1 is as recorded).
    float audioPlayerRate() const;
    // Utterance rate of the system voice, on its own 0…1 scale (not a
    // factor).
    float systemSpeechRate() const;

    // Replaying the sentence that was played last alternates the rate;
    // any other sentence starts at normal. Texts compare exactly, untrimmed.
    static PracticeSpeechRate next(
        const QString& text, const std::optional<QString>& previousText, PracticeSpeechRate previousRate);

private:
    Case value_;
};

} // namespace Corvale

template <> struct std::hash<Corvale::PracticeSpeechRate> {
    std::size_t operator()(Corvale::PracticeSpeechRate rate) const noexcept
    {
        return std::hash<int>()(static_cast<int>(rate));
    }
};

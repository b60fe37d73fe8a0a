#pragma once

#include "Corvale/capture/TranscriptionEngine.h"
#include "Corvale/coordinator/KeptAudioTranscription.h"
#include "Corvale/coordinator/WorkdayState.h"

#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace Corvale {

// What the live workday page shows and offers, decided without widgets: the
// status line, the controls row, the preparing row and the microphone-change
// alert. The page guards nothing itself: its buttons start the coordinator's
// operations, which ignore what does not fit the moment.
class WorkdayPage {
public:
    WorkdayPage() = delete;

    struct StatusLine {
        // The pulsing waveform leads the line instead of a symbol.
        bool showsProcessingIndicator = false;
        // The symbol before the text; empty with the indicator.
        QString symbol {};
        QString text {};

        bool operator==(const StatusLine&) const = default;
    };

    // What a button of the controls row starts.
    enum class Action {
        start,
        pause,
        resume,
        finish,
        // The start-over button, which asks before it acts.
        startFresh,
        // A finish goes on without the audio it waits to transcribe.
        giveUpKeptAudio,
    };

    struct Control {
        Action action = Action::start;
        QString title {};
        bool prominent = false;
        bool enabled = true;

        bool operator==(const Control&) const = default;
    };

    // How long a preparation runs before the preparing row shows, and how
    // long the row takes to fade in.
    static constexpr std::chrono::milliseconds preparingRowDelay { 350 };
    static constexpr std::chrono::milliseconds preparingRowFadeIn { 150 };

    static QString title();

    // `statusText` and `menuBarSymbol` as the coordinator words them; while
    // a finish transcribes the audio capture kept (`keptAudio`), the line
    // says that instead.
    static StatusLine statusLine(WorkdayState state, const QString& statusText, const QString& menuBarSymbol,
        const std::optional<KeptAudioTranscription>& keptAudio = std::nullopt);

    // "麦克风：<name>", a line break and the privacy promise.
    static QString microphoneLine(const QString& selectedMicrophone);

    // While the day cannot be saved locally (the coordinator's reason, which
    // says why and what to do): that capture still runs and what that costs.
    static std::optional<QString> localSavingLine(const std::optional<QString>& localSavingUnavailableReason);

    // The button that puts away the notice on the files of a lost key.
    static QString lostKeyDismissTitle();

    // Left to right; empty in any state but ready, capturing and paused,
    // but for a finish that waits for kept audio the user may give up.
    static std::vector<Control> controls(WorkdayState state, bool isPreparingCapture, bool canStart,
        const std::optional<KeptAudioTranscription>& keptAudio = std::nullopt);

    // What a start or resume prepares: the engine, or the kept audio a
    // resume has transcribed first.
    static QString preparingText(
        TranscriptionEngine engine, const std::optional<KeptAudioTranscription>& keptAudio = std::nullopt);
    // What is done with the kept audio, and how long it is.
    static QString keptAudioText(const KeptAudioTranscription& keptAudio);

    // The microphone-change alert, presented while a change is pending.
    static QString microphoneChangeTitle();
    static QString microphoneChangeMessage(const std::optional<QString>& pendingMicrophoneChangeName);
    static QString confirmMicrophoneChangeTitle();
    static QString keepMicrophoneChangePausedTitle();
    // Not when no input device is left: that case can only stay paused.
    static bool canConfirmMicrophoneChange(const std::optional<QString>& pendingMicrophoneChangeName);

    // The pulsing waveform's accessibility label.
    static QString processingIndicatorLabel();
};

} // namespace Corvale

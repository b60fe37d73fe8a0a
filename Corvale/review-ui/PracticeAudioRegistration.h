#pragma once

#include "Corvale/shell/ChangeHandler.h"
#include "Platform/Uuid.h"
#include "Platform/qt/KeyedTask.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Corvale {

class PracticeSpeechController;

// What a practice card does with its sentences' audio while it is on
// screen: it pins them in the speech cache for exactly one voice (the one
// it registered them with) and has them synthesised ahead of use. Coming on
// screen pins them in the current voice and starts the preload; a change of
// the practice voice while on screen releases the old voice before pinning
// the new one and starts the preload afresh; leaving the screen releases
// them and cancels a preload that has not started. Coming on screen again
// while on screen does nothing, so a card never pins twice.
//
// GUI thread only. The preload is keyed by the issue's id and the voice
// (ReviewIssueCardContent::preloadKey), starts on the turn after it is
// asked for, and runs to its end once started: the practice speech's preload
// takes no cancellation.
class PracticeAudioRegistration final : public QObject {
    Q_OBJECT

public:
    // What the registration needs of the practice speech.
    struct Port {
        std::function<QString()> voiceIdentifier;
        std::function<void(const QStringList& sentences, const QString& voiceIdentifier, bool visible)> setVisible;
        std::function<QCoro::Task<>(QStringList sentences)> preload;
    };

    static Port port(PracticeSpeechController& speech);

    // Follows the practice voice by itself.
    PracticeAudioRegistration(
        PracticeSpeechController& speech, Platform::Uuid issueID, QStringList sentences, QObject* parent = nullptr);
    // The owner calls voiceMayHaveChanged() when the port's voice may have
    // changed.
    PracticeAudioRegistration(Port port, Platform::Uuid issueID, QStringList sentences, QObject* parent = nullptr);
    // Releases the pins it still holds.
    ~PracticeAudioRegistration() override;

    void setOnScreen(bool onScreen);
    bool isOnScreen() const noexcept { return onScreen_; }

    // Compared with the voice seen last on a later turn of the event loop;
    // only a real change while on screen acts.
    void voiceMayHaveChanged();

    // Pins the sentences in `voiceIdentifier`, unless they are pinned
    // already (in whatever voice).
    void registerVisibleAudio(const QString& voiceIdentifier);
    const std::optional<QString>& registeredVoiceIdentifier() const noexcept { return registeredVoiceIdentifier_; }

private:
    void voiceChanged(const QString& voiceIdentifier);
    void releaseVisibleAudio();
    QString preloadKey(const QString& voiceIdentifier) const;

    Port port_;
    Platform::Uuid issueID_;
    QStringList sentences_;
    bool onScreen_ = false;
    std::optional<QString> registeredVoiceIdentifier_;
    ChangeHandler<QString>* voice_ = nullptr;
    Platform::qt::KeyedTask<QString> preload_;
};

} // namespace Corvale

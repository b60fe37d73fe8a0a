#pragma once

#include "Corvale/capture/TranscriptionEngine.h"
#include "Corvale/coordinator/MurmuroModelsStatus.h"
#include "Corvale/coordinator/WorkdayState.h"
#include "Corvale/library-ui/DeletionTarget.h"
#include "Corvale/library-ui/SettingsAlertContent.h"
#include "Corvale/library-ui/SettingsPickerRow.h"
#include "Corvale/practice-speech/KokoroAvailability.h"
#include "Corvale/practice-speech/SpeechVoiceOption.h"
#include "Platform/AppInfo.h"

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace Corvale {

// The texts and choices of the Settings window's form, section by section:
// practice voice, transcription, advanced review (its row; the pickers are
// AdvancedReviewSettingsContent's), privacy, about and help, maintenance,
// and the destructive section; with the three alerts they raise.
class PrivacySettingsContent {
public:
    PrivacySettingsContent() = delete;

    static QString windowTitle();

    // ---- 1. Practice voice.
    static QString voiceHeader();
    static QString voicePickerTitle();
    // One row per voice, in list order, tagged with its id: its label, or,
    // while no voice can be chosen (voiceUnavailableReason), its label
    // without the recommendation and marked unavailable (the row stays,
    // unselectable).
    static std::vector<SettingsPickerRow<QString>> voiceRows(
        const QList<SpeechVoiceOption>& voices, KokoroAvailability availability);
    // Why no voice can be chosen now, in Chinese: the Kokoro model was found
    // missing. None while it can, or before anyone looked.
    static std::optional<QString> voiceUnavailableReason(KokoroAvailability availability);
    // The line under the picker while no voice can be chosen: why, how to
    // make the model and who speaks the sentences meanwhile.
    static std::optional<QString> voiceUnavailableNote(KokoroAvailability availability);
    static QString previewButtonTitle();
    // Not while no voice is chosen or a sentence is being prepared.
    static bool isPreviewEnabled(const QString& voiceIdentifier, bool isPreparingPracticeVoice);
    static QString preparingVoiceText();
    static QString voiceCaption();

    // ---- 2. Transcription.
    static QString transcriptionHeader();
    static QString enginePickerTitle();
    // Every engine in declaration order, with its label; one that cannot be
    // chosen now says so after it (the row stays, unselectable).
    static std::vector<SettingsPickerRow<TranscriptionEngine>> engineRows(
        const MurmuroModelsStatus& murmuroModels = {});
    // Why `engine` cannot be chosen now, in Chinese: the transducer while
    // its models were found missing. None while it can, or before anyone
    // looked.
    static std::optional<QString> engineUnavailableReason(
        TranscriptionEngine engine, const MurmuroModelsStatus& murmuroModels);
    // The line under the picker naming the engine that cannot be chosen and
    // why; none while every engine can.
    static std::optional<QString> engineUnavailableNote(const MurmuroModelsStatus& murmuroModels);
    // Not while capturing or while a capture start is being prepared.
    static bool isEnginePickerEnabled(WorkdayState workdayState, bool isPreparingCapture);
    static QString engineCaption();

    // ---- 3. and 6. The expandable rows.
    static QString disclosureSymbol(bool expanded);
    static QString advancedReviewTitle();
    static QString feedbackNote();
    static QString maintenanceTitle();

    // ---- 4. Privacy.
    static QString privacyHeader();
    static QString cloudSwitchTitle();
    static QString cloudCaption();
    static QString privacyDetailsTitle();
    static QString revokeConsentTitle();
    static SettingsAlertContent revocationAlert();

    // ---- 5. About and help.
    static QString aboutHeader();
    static QString supportLinkTitle(const QString& supportEmail);
    static QString checkForUpdatesTitle();
    static QString betaUpdatesTitle();
    // "版本 <short version>（<build>）", "—" for an entry that is missing or
    // not a string.
    static QString versionLine(const Platform::AppInfo& info);

    // ---- 6. Maintenance.
    static QString exportTitle();
    static QString exportCaption();
    // The sentence an export leaves: none for a cancelled save panel (an
    // earlier sentence then stays).
    static std::optional<QString> exportMessage(std::optional<bool> exported);
    static QString restoreTitle();
    // Not while a capture start is prepared or its last segment finalised.
    static bool isRestoreEnabled(bool isPreparingCapture, bool isFinalizingCapture);
    static QString restoreCaption();
    static SettingsAlertContent restoreAlert();

    // ---- 7. Destructive.
    static QString dangerHeader();
    static QString deleteTodayTitle();
    static QString deleteAllTitle();
    static SettingsAlertContent deletionAlert(DeletionTarget target);
};

} // namespace Corvale

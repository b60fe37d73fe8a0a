#pragma once

#include "Corvale/capture/TranscriptionEngine.h"
#include "Corvale/coordinator/AppStores.h"
#include "Corvale/coordinator/WorkdayObjects.h"
#include "Corvale/library-ui/DeletionTarget.h"
#include "Corvale/library-ui/SettingsPickerRow.h"
#include "Corvale/ui/kit/SingleSheet.h"
#include "Corvale/ui/settings/SettingsWindowActions.h"

#include "Platform/AppInfo.h"
#include "Platform/Defaults.h"
#include "Platform/qt/SavePanel.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace Corvale {

class ActivityIndicator;
class AdvancedReviewSettingsView;
class CaptureController;
class AppUpdateService;
class CloudConsentView;
class LegalNoticeView;
class LineSpacedLabel;
class LocalDataCleanup;
class PracticeSpeechController;
class ReviewOutcomes;
class ReviewSettings;
class SettingsAlertBox;
class SettingsExpandableGroup;
class SettingsFormSection;
class SettingsPicker;
class WorkdaySession;

// The content of the Settings window: one grouped form of seven sections
// (practice voice, transcription, the advanced review limits behind their
// row, cloud analysis and workplace consent, about and help with updates,
// maintenance behind its row, and data deletion) in a fixed 680 × 760 frame
// that scrolls inside. While on screen it renders the workday's settings
// whenever one it reads changes; hidden or minimised it renders nothing, and
// everything is read again when it is shown, the stored attestation and the
// update service's flags (which nobody observes) included. Closed or
// replaced by a gate, its view state starts over. Every choice goes to the
// object that owns it; texts, enabling and choices come from
// PrivacySettingsContent.
class PrivacySettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize contentSize { 680, 760 };

    // The workday's objects the form reads and drives; they outlive it.
    struct Objects {
        WorkdaySession& session;
        ReviewSettings& reviewSettings;
        ReviewOutcomes& reviewOutcomes;
        PracticeSpeechController& practiceSpeech;
        LocalDataCleanup& localDataCleanup;
        // Whether the transducer's models are there, looked at again each
        // time the form comes on screen.
        CaptureController& capture;

        static Objects of(const WorkdayObjects& workday)
        {
            return { workday.session, workday.reviewSettings, workday.reviewOutcomes, workday.practiceSpeech,
                workday.localDataCleanup, workday.capture };
        }
    };

    struct Dependencies {
        // The consent records and the beta switch.
        AppStores& stores;
        // None: no update controls.
        AppUpdateService* updates = nullptr;
        SettingsWindowActions window {};
        // Null: Platform::AppInfo::main().
        std::function<Platform::AppInfo()> info = nullptr;
    };

    PrivacySettingsView(Objects objects, Dependencies dependencies, QWidget* parent = nullptr);
    ~PrivacySettingsView() override;

    // The export's save panel; a file dialog over this window unless set.
    void setSavePanel(std::unique_ptr<Platform::qt::SavePanel> panel);

    // ---- View state.
    bool isAdvancedReviewExpanded() const;
    bool isMaintenanceExpanded() const;
    const std::optional<DeletionTarget>& deletionTarget() const noexcept { return deletionTarget_; }
    const std::optional<QString>& diagnosticExportMessage() const noexcept { return diagnosticExportMessage_; }
    // The sheets and alerts while they are shown, else null.
    LegalNoticeView* privacyDetailsSheet() const;
    CloudConsentView* cloudConsentSheet() const;
    SettingsAlertBox* revocationAlert() const;
    SettingsAlertBox* resetAlert() const;
    SettingsAlertBox* deletionAlert() const;

    // ---- What it shows, section by section.
    QScrollArea* scrollArea() const { return scroll_; }
    SettingsPicker* voicePicker() const { return voicePicker_; }
    QPushButton* previewButton() const { return preview_; }
    ActivityIndicator* previewIndicator() const { return previewIndicator_; }
    QLabel* preparingVoiceLabel() const { return preparingVoice_; }
    QLabel* voiceNoticeLabel() const { return voiceNotice_; }
    // Why no voice can be chosen, while none can.
    QLabel* voiceUnavailableLabel() const { return voiceUnavailable_; }
    SettingsPicker* enginePicker() const { return enginePicker_; }
    // Which engine cannot be chosen and why, while one cannot.
    QLabel* engineUnavailableLabel() const { return engineUnavailable_; }
    SettingsExpandableGroup* advancedReviewGroup() const { return advancedGroup_; }
    AdvancedReviewSettingsView* advancedReviewSettings() const { return advanced_; }
    QCheckBox* cloudSwitch() const { return cloudSwitch_; }
    QPushButton* privacyDetailsButton() const { return privacyDetailsButton_; }
    QPushButton* revokeConsentButton() const { return revokeConsent_; }
    LineSpacedLabel* lostKeyNoticeLabel() const { return lostKeyNotice_; }
    QPushButton* supportLink() const { return supportLink_; }
    QPushButton* checkForUpdatesButton() const { return checkForUpdates_; }
    QCheckBox* betaUpdatesSwitch() const { return betaUpdates_; }
    QLabel* versionLabel() const { return version_; }
    SettingsExpandableGroup* maintenanceGroup() const { return maintenanceGroup_; }
    QPushButton* exportButton() const { return export_; }
    QLabel* exportMessageLabel() const { return exportMessage_; }
    QPushButton* restoreButton() const { return restore_; }
    SettingsFormSection* dangerSection() const { return danger_; }
    QPushButton* deleteTodayButton() const { return deleteToday_; }
    QPushButton* deleteAllButton() const { return deleteAll_; }
    QLabel* settingsMessageLabel() const { return settingsMessage_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildForm();
    SettingsFormSection* buildVoiceSection(QWidget* parent);
    SettingsFormSection* buildTranscriptionSection(QWidget* parent);
    SettingsFormSection* buildAdvancedReviewSection(QWidget* parent);
    SettingsFormSection* buildPrivacySection(QWidget* parent);
    SettingsFormSection* buildAboutSection(QWidget* parent);
    SettingsFormSection* buildMaintenanceSection(QWidget* parent);
    SettingsFormSection* buildDangerSection(QWidget* parent);
    void followWorkday();

    void renderWhileVisible();
    void render();
    void renderVoice();
    void renderEngine();
    void renderPrivacy();
    void renderAbout();
    void renderMaintenance();

    void cloudSwitchClicked(bool on);
    void showRevocationAlert();
    void showResetAlert();
    void showDeletionAlert(DeletionTarget target);
    void exportDiagnostics();
    void exportFinished(int viewState, std::optional<bool> exported);
    void restoreDefaults();
    void confirmDeletion();
    void hideCloudConsent();
    void withdrawSheetsAndAlerts();
    void resetViewState();
    void revealSettingsMessage();
    void dismiss();
    void openMainWindow();
    void applyWindowTitle();
    Platform::Defaults defaults() const;
    SettingsAlertBox* presentAlert(QPointer<SettingsAlertBox>& slot, SettingsAlertBox* alert);

    static QCoro::Task<> runRestore(QPointer<PrivacySettingsView> view, QPointer<LocalDataCleanup> cleanup);
    static QCoro::Task<> awaitExport(
        QPointer<PrivacySettingsView> view, int viewState, QCoro::Task<std::optional<bool>> exporting);

    Objects objects_;
    Dependencies dependencies_;
    std::unique_ptr<Platform::qt::SavePanel> savePanel_;

    std::vector<SettingsPickerRow<QString>> voiceRows_;
    std::vector<SettingsPickerRow<TranscriptionEngine>> engineRows_;
    std::optional<DeletionTarget> deletionTarget_;
    std::optional<QString> diagnosticExportMessage_;
    // Counts the times the form started afresh: an export still being written
    // then belongs to the form that was closed, and its outcome is dropped.
    int viewState_ = 0;

    SingleSheet<LegalNoticeView> privacyDetails_;
    SingleSheet<CloudConsentView> cloudConsent_;
    QPointer<SettingsAlertBox> revocationAlert_;
    QPointer<SettingsAlertBox> resetAlert_;
    QPointer<SettingsAlertBox> deletionAlert_;

    QScrollArea* scroll_ = nullptr;
    SettingsPicker* voicePicker_ = nullptr;
    QPushButton* preview_ = nullptr;
    ActivityIndicator* previewIndicator_ = nullptr;
    QLabel* preparingVoice_ = nullptr;
    QLabel* voiceNotice_ = nullptr;
    QLabel* voiceUnavailable_ = nullptr;
    SettingsPicker* enginePicker_ = nullptr;
    QLabel* engineUnavailable_ = nullptr;
    SettingsExpandableGroup* advancedGroup_ = nullptr;
    AdvancedReviewSettingsView* advanced_ = nullptr;
    QCheckBox* cloudSwitch_ = nullptr;
    QPushButton* privacyDetailsButton_ = nullptr;
    QPushButton* revokeConsent_ = nullptr;
    // What became of the files of a lost master key, while the live page
    // still tells it.
    LineSpacedLabel* lostKeyNotice_ = nullptr;
    QPushButton* supportLink_ = nullptr;
    QPushButton* checkForUpdates_ = nullptr;
    QCheckBox* betaUpdates_ = nullptr;
    QLabel* version_ = nullptr;
    SettingsExpandableGroup* maintenanceGroup_ = nullptr;
    QPushButton* export_ = nullptr;
    QLabel* exportMessage_ = nullptr;
    QPushButton* restore_ = nullptr;
    SettingsFormSection* danger_ = nullptr;
    QPushButton* deleteToday_ = nullptr;
    QPushButton* deleteAll_ = nullptr;
    QLabel* settingsMessage_ = nullptr;
    // Between a show and a hide, spontaneous ones (a minimise) included.
    bool onScreen_ = false;
};

} // namespace Corvale

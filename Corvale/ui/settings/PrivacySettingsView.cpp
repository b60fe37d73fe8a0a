/*
 * Builds the scrolling settings form in seven sections (voice, transcription, advanced review,
 * privacy, about, maintenance and danger) and keeps it in step with the speech controller, review
 * settings, workday session, local data cleanup, capture controller, review outcomes and the
 * optional update service. All their change signals go to renderWhileVisible, which renders only
 * while onScreen_ is set. showEvent sets it, asks for fresh model and voice availability and
 * renders everything; hideEvent clears it. Actions go through confirmation alerts, sheets and
 * shell tasks. Their asynchronous results come back through QPointer guards, and export results
 * are also checked against viewState_, which a non-spontaneous hide increments.
 */
#include "Corvale/ui/settings/PrivacySettingsView.h"

#include "Corvale/base/Diagnostics.h"
#include "Corvale/cloud-review/BackendMainReviewModel.h"
#include "Corvale/coordinator/CaptureController.h"
#include "Corvale/coordinator/LocalDataCleanup.h"
#include "Corvale/coordinator/PracticeSpeechController.h"
#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/library-ui/AdvancedReviewSettingsContent.h"
#include "Corvale/library-ui/PrivacySettingsContent.h"
#include "Corvale/shell/AppUpdateService.h"
#include "Corvale/shell/LegalContacts.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/FileDialogSavePanel.h"
#include "Corvale/ui/kit/LineSpacedLabel.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/ScrollGutter.h"
#include "Corvale/ui/kit/UrlOpener.h"
#include "Corvale/ui/privacy/CloudConsentView.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"
#include "Corvale/ui/settings/AdvancedReviewSettingsView.h"
#include "Corvale/ui/settings/SettingsAlertBox.h"
#include "Corvale/ui/settings/SettingsExpandableGroup.h"
#include "Corvale/ui/settings/SettingsFormSection.h"
#include "Corvale/ui/settings/SettingsPicker.h"

#include "Platform/qt/NextTurn.h"
#include "Platform/qt/StartDetached.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// The form's line spacing, its margin inside the frame and the room
// between its sections.
constexpr int settingsFormLineSpacing = 3;
// Also given to ScrollGutter, so the form keeps the same margin when the vertical bar appears.
constexpr int settingsFormMargin = 20;
constexpr int settingsSectionSpacing = 18;
// The gap between the preview button, its activity indicator and the preparing label.
constexpr int settingsPreviewRowSpacing = 10;
// The room above the advanced review view inside its expandable body.
constexpr int settingsAdvancedTopMargin = 8;

// Used for every explanatory line and notice. Notices are created with empty text; the render
// methods fill them and show or hide them.
LineSpacedLabel* settingsCaption(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new LineSpacedLabel(settingsFormLineSpacing, parent);
    label->setText(text);
    Look::setTextStyle(*label, Look::TextStyle::caption);
    Look::setForeground(*label, color);
    return label;
}

// With autoDefault off, the button does not become a dialog's default button when it gets focus.
QPushButton* settingsFormButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    return button;
}

// Left alignment keeps a button at its size hint instead of stretching it across the column.
void addSettingsRowLeading(QVBoxLayout* rows, QWidget* widget)
{
    rows->addWidget(widget, 0, Qt::AlignLeft);
}

// Both expandable groups share these symbols: disclosureSymbol(true) first, then
// disclosureSymbol(false).
SettingsExpandableGroup::Chevrons settingsChevrons()
{
    return { PrivacySettingsContent::disclosureSymbol(true), PrivacySettingsContent::disclosureSymbol(false) };
}

} // namespace

PrivacySettingsView::PrivacySettingsView(Objects objects, Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , objects_(objects)
    , dependencies_(std::move(dependencies))
{
    // The form's size is fixed to contentSize; everything taller scrolls inside scroll_.
    setFixedSize(contentSize);
    // A file-dialog panel by default. setSavePanel can replace it, and exportDiagnostics
    // dereferences whatever panel is held.
    savePanel_ = std::make_unique<FileDialogSavePanel>(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The form follows the viewport's width, and the horizontal bar stays off, so only vertical
    // scrolling happens.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(buildForm());
    // Expanding a row brings the bar; the form keeps its width and margin.
    new ScrollGutter(*scroll_, settingsFormMargin);
    layout->addWidget(scroll_);
    // Connected after buildForm, so every widget that the render methods touch already exists when
    // a signal arrives.
    followWorkday();
}

PrivacySettingsView::~PrivacySettingsView() = default;

void PrivacySettingsView::setSavePanel(std::unique_ptr<Platform::qt::SavePanel> panel)
{
    savePanel_ = std::move(panel);
}

bool PrivacySettingsView::isAdvancedReviewExpanded() const
{
    // advancedGroup_ is created in buildForm during construction, so it is set by the time this
    // can be called.
    return advancedGroup_->isExpanded();
}

bool PrivacySettingsView::isMaintenanceExpanded() const
{
    return maintenanceGroup_->isExpanded();
}

LegalNoticeView* PrivacySettingsView::privacyDetailsSheet() const
{
    return privacyDetails_.shown();
}

CloudConsentView* PrivacySettingsView::cloudConsentSheet() const
{
    return cloudConsent_.shown();
}

SettingsAlertBox* PrivacySettingsView::revocationAlert() const
{
    // The QPointer becomes null once the box is deleted. A box that still exists but is hidden
    // also counts as none, so the show methods create a new one.
    return revocationAlert_ && revocationAlert_->isVisible() ? revocationAlert_.data() : nullptr;
}

SettingsAlertBox* PrivacySettingsView::resetAlert() const
{
    return resetAlert_ && resetAlert_->isVisible() ? resetAlert_.data() : nullptr;
}

SettingsAlertBox* PrivacySettingsView::deletionAlert() const
{
    return deletionAlert_ && deletionAlert_->isVisible() ? deletionAlert_.data() : nullptr;
}

// Hidden or minimised, the form does not follow the workday: a render
// reads the settings store, and the window lives for the whole run, capture
// included. Every value it shows is read again here.
void PrivacySettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Set before render, so signals arriving from the refreshes below are rendered as well.
    onScreen_ = true;
    // The models of the transducer and of Kokoro may have been made, or
    // removed, since the last look; the answers come back later through
    // their owners' notifications.
    objects_.capture.refreshMurmuroModels();
    objects_.practiceSpeech.refreshKokoroAvailability();
    // Renders with the values on hand now; the refreshed model and voice answers arrive later as
    // signals, which renderWhileVisible picks up while onScreen_ stays true.
    render();
    // The window is known only once the content stands in it.
    Platform::qt::runOnNextTurn(this, [this] { applyWindowTitle(); });
}

// The sheets and alerts are windows of their own: left open over a sign-in
// or ownership gate that replaced the settings, they would still revoke,
// restore, delete or store a cloud choice. They go unanswered, as "取消"
// would. Closed or replaced (not minimised), the form comes back as a new
// one would.
void PrivacySettingsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    onScreen_ = false;
    // spontaneous() is true for hides that the window system causes, such as minimising. Those
    // keep the sheets, alerts and view state.
    if (!event->spontaneous()) {
        withdrawSheetsAndAlerts();
        resetViewState();
    }
}

// ---- Building.

QWidget* PrivacySettingsView::buildForm()
{
    // Created without a parent; setWidget gives the scroll area ownership of it.
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(settingsFormMargin, settingsFormMargin, settingsFormMargin, settingsFormMargin);
    column->setSpacing(settingsSectionSpacing);
    column->addWidget(buildVoiceSection(form));
    column->addWidget(buildTranscriptionSection(form));
    column->addWidget(buildAdvancedReviewSection(form));
    column->addWidget(buildPrivacySection(form));
    column->addWidget(buildAboutSection(form));
    column->addWidget(buildMaintenanceSection(form));
    column->addWidget(buildDangerSection(form));
    // The stretch keeps the sections packed at the top when the form is shorter than the viewport.
    column->addStretch(1);
    return form;
}

SettingsFormSection* PrivacySettingsView::buildVoiceSection(QWidget* parent)
{
    auto* section = new SettingsFormSection(PrivacySettingsContent::voiceHeader(), parent);
    voicePicker_ = new SettingsPicker(PrivacySettingsContent::voicePickerTitle(), section);
    connect(voicePicker_, &SettingsPicker::rowChosen, this, [this](int index) {
        // As for the engines: the keyboard's way round a refused row is
        // refused here, and the box goes back to the choice.
        if (index >= 0 && index < static_cast<int>(voiceRows_.size()) && voicePicker_->isRowChoosable(index)) {
            objects_.practiceSpeech.setPracticeVoiceIdentifier(voiceRows_[static_cast<std::size_t>(index)].tag);
        }
        // Runs even when the row is refused, so the box shows the stored identifier again.
        renderVoice();
    });
    section->rows()->addWidget(voicePicker_);
    voiceUnavailable_ = settingsCaption(QString(), Look::orange(), section);
    section->rows()->addWidget(voiceUnavailable_);

    auto* previewRow = new QHBoxLayout;
    previewRow->setSpacing(settingsPreviewRowSpacing);
    preview_ = settingsFormButton(PrivacySettingsContent::previewButtonTitle(), section);
    // The button only asks the controller; its enabled state and the indicator next to it come
    // from renderVoice.
    connect(preview_, &QPushButton::clicked, this, [this] { objects_.practiceSpeech.previewPracticeVoice(); });
    previewIndicator_ = new ActivityIndicator(section);
    preparingVoice_ = Look::textLabel(PrivacySettingsContent::preparingVoiceText(),
        Look::font(Look::TextStyle::caption), Look::secondaryText(), section);
    previewRow->addWidget(preview_, 0, Qt::AlignVCenter);
    previewRow->addWidget(previewIndicator_, 0, Qt::AlignVCenter);
    previewRow->addWidget(preparingVoice_, 0, Qt::AlignVCenter);
    previewRow->addStretch(1);
    section->rows()->addLayout(previewRow);

    section->rows()->addWidget(settingsCaption(PrivacySettingsContent::voiceCaption(), Look::secondaryText(), section));
    voiceNotice_ = settingsCaption(QString(), Look::orange(), section);
    section->rows()->addWidget(voiceNotice_);
    return section;
}

SettingsFormSection* PrivacySettingsView::buildTranscriptionSection(QWidget* parent)
{
    auto* section = new SettingsFormSection(PrivacySettingsContent::transcriptionHeader(), parent);
    // Filled before the picker's handler can run, so the row lookup has rows; renderEngine
    // rebuilds them on each render.
    engineRows_ = PrivacySettingsContent::engineRows(objects_.capture.murmuroModels());
    enginePicker_ = new SettingsPicker(PrivacySettingsContent::enginePickerTitle(), section);
    connect(enginePicker_, &SettingsPicker::rowChosen, this, [this](int index) {
        // The pop-up refuses an unavailable row; the keyboard's way round
        // it is refused here, and the box goes back to the choice.
        if (index >= 0 && index < static_cast<int>(engineRows_.size()) && enginePicker_->isRowChoosable(index)) {
            objects_.reviewSettings.setTranscriptionEngine(engineRows_[static_cast<std::size_t>(index)].tag);
        }
        // Runs whatever the outcome, so a refused or out-of-range row is replaced by the stored
        // engine.
        renderEngine();
    });
    section->rows()->addWidget(enginePicker_);
    section->rows()->addWidget(
        settingsCaption(PrivacySettingsContent::engineCaption(), Look::secondaryText(), section));
    engineUnavailable_ = settingsCaption(QString(), Look::orange(), section);
    section->rows()->addWidget(engineUnavailable_);
    return section;
}

SettingsFormSection* PrivacySettingsView::buildAdvancedReviewSection(QWidget* parent)
{
    // The section has no header of its own; the expandable group's title serves as its heading.
    auto* section = new SettingsFormSection(QString(), parent);
    advancedGroup_
        = new SettingsExpandableGroup(PrivacySettingsContent::advancedReviewTitle(), settingsChevrons(), section);
    // The advanced view connects to the review settings and renders itself. This view only sets
    // the group's trailing summary, in render.
    advanced_ = new AdvancedReviewSettingsView(objects_.reviewSettings, advancedGroup_->bodyWidget());
    auto* advancedFrame = new QVBoxLayout;
    advancedFrame->setContentsMargins(0, settingsAdvancedTopMargin, 0, 0);
    advancedFrame->addWidget(advanced_);
    advancedGroup_->body()->addLayout(advancedFrame);
    advancedGroup_->body()->addWidget(
        settingsCaption(PrivacySettingsContent::feedbackNote(), Look::secondaryText(), advancedGroup_->bodyWidget()));
    section->rows()->addWidget(advancedGroup_);
    return section;
}

SettingsFormSection* PrivacySettingsView::buildPrivacySection(QWidget* parent)
{
    auto* section = new SettingsFormSection(PrivacySettingsContent::privacyHeader(), parent);
    cloudSwitch_ = new QCheckBox(PrivacySettingsContent::cloudSwitchTitle(), section);
    // clicked rather than toggled: setChecked in renderPrivacy emits no clicked, so only user
    // clicks reach cloudSwitchClicked.
    connect(cloudSwitch_, &QCheckBox::clicked, this, &PrivacySettingsView::cloudSwitchClicked);
    section->rows()->addWidget(cloudSwitch_);
    section->rows()->addWidget(settingsCaption(PrivacySettingsContent::cloudCaption(), Look::secondaryText(), section));
    privacyDetailsButton_ = settingsFormButton(PrivacySettingsContent::privacyDetailsTitle(), section);
    connect(privacyDetailsButton_, &QPushButton::clicked, this,
        [this] { privacyDetails_.present([this] { return new LegalNoticeView(objects_.reviewOutcomes, this); }); });
    addSettingsRowLeading(section->rows(), privacyDetailsButton_);
    revokeConsent_ = settingsFormButton(PrivacySettingsContent::revokeConsentTitle(), section);
    connect(revokeConsent_, &QPushButton::clicked, this, &PrivacySettingsView::showRevocationAlert);
    addSettingsRowLeading(section->rows(), revokeConsent_);
    lostKeyNotice_ = settingsCaption(QString(), Look::red(), section);
    section->rows()->addWidget(lostKeyNotice_);
    return section;
}

SettingsFormSection* PrivacySettingsView::buildAboutSection(QWidget* parent)
{
    auto* section = new SettingsFormSection(PrivacySettingsContent::aboutHeader(), parent);
    supportLink_ = settingsFormButton(PrivacySettingsContent::supportLinkTitle(LegalContacts::supportEmail()), section);
    ButtonLook::link(*supportLink_);
    connect(supportLink_, &QPushButton::clicked, this, [] { UrlOpener::open(LegalContacts::supportMailURL()); });
    addSettingsRowLeading(section->rows(), supportLink_);
    checkForUpdates_ = settingsFormButton(PrivacySettingsContent::checkForUpdatesTitle(), section);
    connect(checkForUpdates_, &QPushButton::clicked, this, [this] {
        // The update service is optional; without it renderAbout hides this button and the beta
        // box.
        if (dependencies_.updates) {
            dependencies_.updates->checkForUpdates();
        }
    });
    addSettingsRowLeading(section->rows(), checkForUpdates_);
    betaUpdates_ = new QCheckBox(PrivacySettingsContent::betaUpdatesTitle(), section);
    connect(betaUpdates_, &QCheckBox::clicked, this,
        [this](bool on) { defaults().set(on, AppUpdateService::betaSettingKey); });
    section->rows()->addWidget(betaUpdates_);
    // The application's information is fixed for the run: read once, not
    // from disk at every render.
    const Platform::AppInfo info = dependencies_.info ? dependencies_.info() : Platform::AppInfo::main();
    version_ = settingsCaption(PrivacySettingsContent::versionLine(info), Look::secondaryText(), section);
    section->rows()->addWidget(version_);
    return section;
}

SettingsFormSection* PrivacySettingsView::buildMaintenanceSection(QWidget* parent)
{
    auto* section = new SettingsFormSection(QString(), parent);
    maintenanceGroup_
        = new SettingsExpandableGroup(PrivacySettingsContent::maintenanceTitle(), settingsChevrons(), section);
    QWidget* body = maintenanceGroup_->bodyWidget();
    QVBoxLayout* rows = maintenanceGroup_->body();
    // Tighter than the form's section spacing of 18, with 8 pixels above the first row.
    rows->setSpacing(8);
    rows->setContentsMargins(0, 8, 0, 0);
    export_ = settingsFormButton(PrivacySettingsContent::exportTitle(), body);
    connect(export_, &QPushButton::clicked, this, &PrivacySettingsView::exportDiagnostics);
    addSettingsRowLeading(rows, export_);
    rows->addWidget(settingsCaption(PrivacySettingsContent::exportCaption(), Look::secondaryText(), body));
    exportMessage_ = settingsCaption(QString(), Look::secondaryText(), body);
    rows->addWidget(exportMessage_);
    restore_ = settingsFormButton(PrivacySettingsContent::restoreTitle(), body);
    connect(restore_, &QPushButton::clicked, this, &PrivacySettingsView::showResetAlert);
    addSettingsRowLeading(rows, restore_);
    rows->addWidget(settingsCaption(PrivacySettingsContent::restoreCaption(), Look::secondaryText(), body));
    section->rows()->addWidget(maintenanceGroup_);
    return section;
}

SettingsFormSection* PrivacySettingsView::buildDangerSection(QWidget* parent)
{
    // Kept as a member so that renderMaintenance can disable the whole section, both delete
    // buttons included.
    danger_ = new SettingsFormSection(PrivacySettingsContent::dangerHeader(), parent);
    deleteToday_ = settingsFormButton(PrivacySettingsContent::deleteTodayTitle(), danger_);
    deleteAll_ = settingsFormButton(PrivacySettingsContent::deleteAllTitle(), danger_);
    for (QPushButton* button : { deleteToday_, deleteAll_ }) {
        Look::setForeground(*button, Look::red());
        addSettingsRowLeading(danger_->rows(), button);
    }
    // The target travels into the alert and is kept in deletionTarget_ until it is confirmed or
    // dismissed.
    connect(deleteToday_, &QPushButton::clicked, this, [this] { showDeletionAlert(DeletionTarget::today); });
    connect(deleteAll_, &QPushButton::clicked, this, [this] { showDeletionAlert(DeletionTarget::all); });
    auto* message = new LineSpacedLabel(settingsFormLineSpacing, danger_);
    Look::setForeground(*message, Look::secondaryText());
    // Kept so that renderMaintenance can fill it and revealSettingsMessage can scroll to it.
    settingsMessage_ = message;
    danger_->rows()->addWidget(settingsMessage_);
    return danger_;
}

void PrivacySettingsView::followWorkday()
{
    // Every signal that changes what the voice section shows leads to a render.
    for (const auto signal : { &PracticeSpeechController::practiceVoiceIdentifierChanged,
             &PracticeSpeechController::isPreparingPracticeVoiceChanged,
             &PracticeSpeechController::practiceVoiceNoticeChanged,
             &PracticeSpeechController::kokoroAvailabilityChanged }) {
        connect(&objects_.practiceSpeech, signal, this, &PrivacySettingsView::renderWhileVisible);
    }
    for (const auto signal : { &ReviewSettings::transcriptionEngineChanged, &ReviewSettings::reviewLocalLimitChanged,
             &ReviewSettings::reviewCandidateLimitChanged, &ReviewSettings::effectiveReviewCandidateLimitChanged,
             &ReviewSettings::reviewCardLimitChanged, &ReviewSettings::cloudAnalysisAllowedChanged }) {
        connect(&objects_.reviewSettings, signal, this, &PrivacySettingsView::renderWhileVisible);
    }
    for (const auto signal : { &WorkdaySession::workdayStateChanged, &WorkdaySession::isPreparingCaptureChanged,
             &WorkdaySession::isFinalizingCaptureChanged, &WorkdaySession::workplacePermissionConfirmedChanged,
             &WorkdaySession::lostKeyNoticeChanged }) {
        connect(&objects_.session, signal, this, &PrivacySettingsView::renderWhileVisible);
    }
    connect(&objects_.localDataCleanup, &LocalDataCleanup::settingsMessageChanged, this,
        &PrivacySettingsView::renderWhileVisible);
    connect(
        &objects_.capture, &CaptureController::murmuroModelsChanged, this, &PrivacySettingsView::renderWhileVisible);
    connect(&objects_.reviewOutcomes, &ReviewOutcomes::backendReviewChanged, this,
        &PrivacySettingsView::renderWhileVisible);
    // Connected only when an update service was supplied.
    if (dependencies_.updates) {
        connect(dependencies_.updates, &AppUpdateService::changed, this, &PrivacySettingsView::renderWhileVisible);
    }
}

// ---- Rendering.

void PrivacySettingsView::renderWhileVisible()
{
    // While hidden, signals are dropped; showEvent reads every value again on the next show.
    if (onScreen_) {
        render();
    }
}

void PrivacySettingsView::render()
{
    renderVoice();
    renderEngine();
    const ReviewSettings& settings = objects_.reviewSettings;
    // The summary comes from the same three values the advanced view shows, the effective
    // candidate limit included.
    advancedGroup_->setTrailingText(AdvancedReviewSettingsContent::pipelineSummary(
        settings.reviewLocalLimit(), settings.effectiveReviewCandidateLimit(), settings.reviewCardLimit()));
    renderPrivacy();
    renderAbout();
    renderMaintenance();
}

void PrivacySettingsView::renderVoice()
{
    const PracticeSpeechController& speech = objects_.practiceSpeech;
    const KokoroAvailability kokoro = speech.kokoroAvailability();
    // The rows are rebuilt from the available voices and the availability state on every render;
    // the selection is the stored identifier.
    voiceRows_ = PrivacySettingsContent::voiceRows(speech.availablePracticeVoices(), kokoro);
    voicePicker_->setRows(voiceRows_, speech.practiceVoiceIdentifier());
    const std::optional<QString> reason = PrivacySettingsContent::voiceUnavailableReason(kokoro);
    // A single reason, computed once from the availability state, is set on every voice row alike.
    for (std::size_t index = 0; index < voiceRows_.size(); ++index) {
        voicePicker_->setRowUnavailable(static_cast<int>(index), reason);
    }
    const std::optional<QString> note = PrivacySettingsContent::voiceUnavailableNote(kokoro);
    voiceUnavailable_->setText(note.value_or(QString()));
    voiceUnavailable_->setVisible(note.has_value());
    const bool preparing = speech.isPreparingPracticeVoice();
    // The preview is enabled from both the chosen identifier and whether a voice is being
    // prepared.
    preview_->setEnabled(PrivacySettingsContent::isPreviewEnabled(speech.practiceVoiceIdentifier(), preparing));
    previewIndicator_->setVisible(preparing);
    preparingVoice_->setVisible(preparing);
    const std::optional<QString>& notice = speech.practiceVoiceNotice();
    voiceNotice_->setText(notice.value_or(QString()));
    voiceNotice_->setVisible(notice.has_value());
}

void PrivacySettingsView::renderEngine()
{
    const MurmuroModelsStatus& models = objects_.capture.murmuroModels();
    engineRows_ = PrivacySettingsContent::engineRows(models);
    enginePicker_->setRows(engineRows_, objects_.reviewSettings.transcriptionEngine());
    for (std::size_t index = 0; index < engineRows_.size(); ++index) {
        // Unlike the voices, each engine row gets its own reason, derived from its tag and the
        // model status.
        enginePicker_->setRowUnavailable(
            static_cast<int>(index), PrivacySettingsContent::engineUnavailableReason(engineRows_[index].tag, models));
    }
    // The whole picker is enabled or disabled by the workday state and whether capture is being
    // prepared.
    enginePicker_->setEnabled(PrivacySettingsContent::isEnginePickerEnabled(
        objects_.session.workdayState(), objects_.session.isPreparingCapture()));
    const std::optional<QString> note = PrivacySettingsContent::engineUnavailableNote(models);
    engineUnavailable_->setText(note.value_or(QString()));
    engineUnavailable_->setVisible(note.has_value());
}

void PrivacySettingsView::renderPrivacy()
{
    cloudSwitch_->setChecked(objects_.reviewSettings.cloudAnalysisAllowed());
    // Revocation is offered only while the consent store holds a current attestation.
    revokeConsent_->setEnabled(dependencies_.stores.consent.hasCurrentAttestation());
    const std::optional<QString>& lostKey = objects_.session.lostKeyNotice();
    lostKeyNotice_->setText(lostKey.value_or(QString()));
    lostKeyNotice_->setVisible(lostKey.has_value());
}

void PrivacySettingsView::renderAbout()
{
    AppUpdateService* updates = dependencies_.updates;
    // The short-circuit means updates is dereferenced below only when it is non-null and reports
    // itself available.
    const bool showsUpdates = updates && updates->isAvailable();
    checkForUpdates_->setVisible(showsUpdates);
    betaUpdates_->setVisible(showsUpdates);
    checkForUpdates_->setEnabled(showsUpdates && updates->canCheckForUpdates());
    betaUpdates_->setChecked(defaults().boolForKey(AppUpdateService::betaSettingKey));
}

void PrivacySettingsView::renderMaintenance()
{
    // The message is set only by exportFinished and cleared by resetViewState.
    exportMessage_->setText(diagnosticExportMessage_.value_or(QString()));
    exportMessage_->setVisible(diagnosticExportMessage_.has_value());
    restore_->setEnabled(PrivacySettingsContent::isRestoreEnabled(
        objects_.session.isPreparingCapture(), objects_.session.isFinalizingCapture()));
    // Both delete buttons are disabled while the backend review reports staging.
    danger_->setEnabled(!objects_.reviewOutcomes.backendReview().isStaging());
    const std::optional<QString>& message = objects_.localDataCleanup.settingsMessage();
    settingsMessage_->setText(message.value_or(QString()));
    settingsMessage_->setVisible(message.has_value());
}

// ---- Actions.

void PrivacySettingsView::cloudSwitchClicked(bool on)
{
    // The switch only ever shows the stored choice; turning it on asks.
    if (on) {
        // Qt has already ticked the box, but renderPrivacy below sets it back to the stored
        // choice. It stays unticked until the sheet stores consent and the settings signal the
        // change.
        cloudConsent_.present(
            [this] { return new CloudConsentView(objects_.reviewSettings, objects_.reviewOutcomes, this); });
    } else {
        objects_.reviewSettings.revokeCloudConsent();
    }
    // For either branch, the box is set back to the stored choice at once.
    renderPrivacy();
}

SettingsAlertBox* PrivacySettingsView::presentAlert(QPointer<SettingsAlertBox>& slot, SettingsAlertBox* alert)
{
    // Recording the box in its slot lets the getter find it, so a second click does not open a
    // second box. open() returns at once and does not block.
    slot = alert;
    alert->open();
    return alert;
}

void PrivacySettingsView::showRevocationAlert()
{
    // A visible alert of this kind is already open, so the click does nothing.
    if (revocationAlert()) {
        return;
    }
    auto* alert = new SettingsAlertBox(PrivacySettingsContent::revocationAlert(), this);
    connect(alert, &SettingsAlertBox::confirmed, this, [this] {
        WorkdaySession* session = &objects_.session;
        // The session pointer is captured instead of this, and the revocation runs as a shell
        // task.
        startShellTask(this, [session] { return session->revokeWorkplaceConsent(); });
    });
    presentAlert(revocationAlert_, alert);
}

void PrivacySettingsView::showResetAlert()
{
    if (resetAlert()) {
        return;
    }
    auto* alert = new SettingsAlertBox(PrivacySettingsContent::restoreAlert(), this);
    connect(alert, &SettingsAlertBox::confirmed, this, &PrivacySettingsView::restoreDefaults);
    presentAlert(resetAlert_, alert);
}

void PrivacySettingsView::showDeletionAlert(DeletionTarget target)
{
    if (deletionAlert()) {
        return;
    }
    // Stored before the alert opens; confirmDeletion reads it and the finished handler clears it.
    deletionTarget_ = target;
    auto* alert = new SettingsAlertBox(PrivacySettingsContent::deletionAlert(target), this);
    connect(alert, &SettingsAlertBox::confirmed, this, &PrivacySettingsView::confirmDeletion);
    // "取消", Escape or the close button: nothing is being confirmed any more.
    connect(alert, &QDialog::finished, this, [this] { deletionTarget_.reset(); });
    presentAlert(deletionAlert_, alert);
}

// The panel is asked inside the click; the report is written on the storage
// executor and its outcome shown when it arrives.
void PrivacySettingsView::exportDiagnostics()
{
    // Started inside the click, so the panel is asked at once. viewState_ is captured so that a
    // result arriving after a reset can be dropped.
    QCoro::Task<std::optional<bool>> exporting = Diagnostics::exportWithSavePanel(*savePanel_);
    // Runs detached; a failure goes to recordShellTaskFailure instead of to this view.
    Platform::qt::startDetached(awaitExport(this, viewState_, std::move(exporting)), recordShellTaskFailure);
}

QCoro::Task<> PrivacySettingsView::awaitExport(
    QPointer<PrivacySettingsView> view, int viewState, QCoro::Task<std::optional<bool>> exporting)
{
    const std::optional<bool> exported = co_await std::move(exporting);
    // The view may have been destroyed while the export ran.
    if (view) {
        view->exportFinished(viewState, exported);
    }
}

void PrivacySettingsView::exportFinished(int viewState, std::optional<bool> exported)
{
    // A result from an earlier showing is dropped. For example, an export started at state 2 is
    // ignored once a hide has raised viewState_ to 3.
    if (viewState != viewState_) {
        return;
    }
    // A nullopt message leaves any earlier message in place.
    if (const std::optional<QString> message = PrivacySettingsContent::exportMessage(exported)) {
        diagnosticExportMessage_ = message;
    }
    // While hidden, the message is only stored; showEvent's render will show it.
    if (onScreen_) {
        renderMaintenance();
    }
}

void PrivacySettingsView::hideCloudConsent()
{
    // The sheet refuses to close unanswered; its presenter takes it away.
    if (CloudConsentView* sheet = cloudConsent_.shown()) {
        // hide() first, so the sheet leaves the screen at once; deleteLater then deletes it once
        // control is back in the event loop.
        sheet->hide();
        sheet->deleteLater();
    }
}

void PrivacySettingsView::withdrawSheetsAndAlerts()
{
    // reject() emits finished, so withdrawing the deletion alert also clears deletionTarget_.
    for (SettingsAlertBox* alert : { revocationAlert(), resetAlert(), deletionAlert() }) {
        if (alert) {
            alert->reject();
        }
    }
    hideCloudConsent();
    if (LegalNoticeView* sheet = privacyDetails_.shown()) {
        sheet->reject();
    }
}

void PrivacySettingsView::resetViewState()
{
    // Collapsed without animation, and the export message is dropped, so the next show starts like
    // a new form.
    advancedGroup_->collapseAtOnce();
    maintenanceGroup_->collapseAtOnce();
    diagnosticExportMessage_.reset();
    // Any export still in flight now carries an old state and is ignored by exportFinished.
    ++viewState_;
    deletionTarget_.reset();
    // The next show starts at the top of the form.
    scroll_->verticalScrollBar()->setValue(0);
}

void PrivacySettingsView::restoreDefaults()
{
    // The consent sheet is taken away before the restore starts.
    hideCloudConsent();
    // QPointers are used because the coroutine can outlive both the view and the cleanup object.
    const QPointer<PrivacySettingsView> view(this);
    const QPointer<LocalDataCleanup> cleanup(&objects_.localDataCleanup);
    startShellTask(this, [view, cleanup] { return runRestore(view, cleanup); });
}

QCoro::Task<> PrivacySettingsView::runRestore(QPointer<PrivacySettingsView> view, QPointer<LocalDataCleanup> cleanup)
{
    // Without the cleanup object there is nothing to restore.
    if (!cleanup) {
        co_return;
    }
    QCoro::Task<bool> restore = cleanup->restoreDefaultSettings();
    const bool restored = co_await std::move(restore);
    // A refused restore keeps the window open, its reason under the
    // deletion section; closing would pass the refusal off as a reset.
    if (!view) {
        co_return;
    }
    if (!restored) {
        view->revealSettingsMessage();
        co_return;
    }
    // Only a successful restore closes the settings and brings the main window forward.
    view->dismiss();
    view->openMainWindow();
}

void PrivacySettingsView::confirmDeletion()
{
    // exchange clears the target, so a repeated confirmation does nothing.
    const std::optional<DeletionTarget> target = std::exchange(deletionTarget_, std::nullopt);
    if (!target) {
        return;
    }
    LocalDataCleanup* cleanup = &objects_.localDataCleanup;
    const bool all = *target == DeletionTarget::all;
    // The task captures the cleanup pointer and a plain flag, not this view.
    startShellTask(this, [cleanup, all] { return all ? cleanup->deleteAllData() : cleanup->deleteTodayData(); });
}

// The refusal stands at the foot of the form, which may be scrolled out of
// view; it is shown once the form has made room for it.
void PrivacySettingsView::revealSettingsMessage()
{
    Platform::qt::runOnNextTurn(this, [this] { scroll_->ensureWidgetVisible(settingsMessage_); });
}

void PrivacySettingsView::dismiss()
{
    // A dismiss action from the caller takes precedence; otherwise the top-level window is closed.
    if (dependencies_.window.dismiss) {
        dependencies_.window.dismiss();
        return;
    }
    window()->close();
}

void PrivacySettingsView::openMainWindow()
{
    // With no action supplied, nothing is brought forward.
    if (dependencies_.window.openMainWindow) {
        dependencies_.window.openMainWindow();
    }
}

void PrivacySettingsView::applyWindowTitle()
{
    // Called from showEvent on the next turn, once the form sits in its window.
    window()->setWindowTitle(PrivacySettingsContent::windowTitle());
}

Platform::Defaults PrivacySettingsView::defaults() const
{
    // Returns a copy of the defaults store held in dependencies_.
    return dependencies_.stores.defaults;
}

} // namespace Corvale

/*
 * Builds the account page. A header holds the title, a spinner and a refresh button; below it, a
 * scrolling column holds the unavailable sentence, the sign-in form, the summary card with its
 * sync section, a notice, a recheck button, the diagnostics export and the deletion section. On
 * each change signal from the account or review-sync model, render rebuilds an AccountPageContent
 * and only updates visibility, text and enabled state. Showing the page restores the session
 * unless it was already checked. Restore, sign-out and sync run against the long-lived models,
 * while the export's outcome is shown only if the page still exists.
 */
#include "Corvale/ui/account/BackendAccountView.h"

#include "Corvale/account/AccountDeletionModel.h"
#include "Corvale/account/AccountPageContent.h"
#include "Corvale/account/BackendAccountModel.h"
#include "Corvale/cloud-review/ReviewSyncModel.h"
#include "Corvale/coordinator/CaptureController.h"
#include "Corvale/coordinator/ReviewLibrary.h"
#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/base/Diagnostics.h"
#include "Corvale/shell/AccountSignOut.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/account/AccountDeletionView.h"
#include "Corvale/ui/account/SignInFormView.h"
#include "Corvale/ui/kit/ActivityIndicator.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/CardFrame.h"
#include "Corvale/ui/kit/FileDialogSavePanel.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/OperationNotice.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/kit/ScrollGutter.h"
#include "Corvale/ui/kit/ScrollStack.h"

#include "Platform/qt/StartDetached.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// A plain-text label in the secondary colour; accountCaptionLabel adds the caption style on top of
// it.
QLabel* accountSecondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new PlainTextLabel(text, parent);
    Look::setForeground(*label, Look::secondaryText());
    return label;
}

QLabel* accountCaptionLabel(const QString& text, QWidget* parent)
{
    QLabel* label = accountSecondaryLabel(text, parent);
    Look::setTextStyle(*label, Look::TextStyle::caption);
    return label;
}

QPushButton* accountPushButton(const QString& title, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    // A fixed size policy lets the row's stretch, not the button, take any spare width.
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Room on either side of the title, as a desktop push button has.
    button->setMinimumWidth(button->sizeHint().width() + 16);
    return button;
}

} // namespace

// The appear task ignores its int argument and its cancellation token and runs
// restoreUnlessChecked on the account model. Its failures go to recordShellTaskFailure.
BackendAccountView::BackendAccountView(AccountScreenModels models, bool loginGate, QWidget* parent)
    : QWidget(parent)
    , models_(models)
    , loginGate_(loginGate)
    , appearTask_(
          this, [model = &models.account](int, Platform::CancellationToken) { return restoreUnlessChecked(model); },
          recordShellTaskFailure)
{
    // Uses a file-dialog panel by default. setSavePanel may replace it, and exportDiagnostics uses
    // whichever panel is set at click time.
    savePanel_ = std::make_unique<FileDialogSavePanel>(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);
    layout->addWidget(makeHeader());

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, and with the horizontal bar off its labels wrap
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A click on anything but a field leaves the focus where it is; taking
    // it here would make the sign-in form's e-mail field judge its text.
    scroll->setFocusPolicy(Qt::TabFocus);
    scroll->setWidget(makeColumn());
    new ScrollGutter(*scroll, ScrollStack::barClearance);
    layout->addWidget(scroll, 1);

    // Each of these signals redraws the whole page from fresh content.
    connect(&models_.account, &account::BackendAccountModel::changed, this, &BackendAccountView::render);
    connect(&models_.reviewSync, &ReviewSyncModel::syncingChanged, this, &BackendAccountView::render);
    connect(&models_.reviewSync, &ReviewSyncModel::messageChanged, this, &BackendAccountView::render);
    connect(&models_.reviewSync, &ReviewSyncModel::preferenceRevisionChanged, this, &BackendAccountView::render);
    render();
}

BackendAccountView::~BackendAccountView() = default;

void BackendAccountView::setSavePanel(std::unique_ptr<Platform::qt::SavePanel> panel)
{
    savePanel_ = std::move(panel);
}

QSize BackendAccountView::sizeHint() const
{
    // Asks for the full column width but takes the layout's height, so a containing window can
    // offer the column its maximum width.
    return QSize(maximumColumnWidth, QWidget::sizeHint().height());
}

QWidget* BackendAccountView::makeHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    title_ = new PlainTextLabel(QString(), header);
    title_->setWordWrap(false);
    Look::setTextStyle(*title_, Look::TextStyle::largeTitle, QFont::Bold);
    progress_ = new ActivityIndicator(header);
    refresh_ = accountPushButton(AccountPageContent::refreshTitle(), header);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(progress_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(refresh_, 0, Qt::AlignVCenter);
    connect(refresh_, &QPushButton::clicked, this, &BackendAccountView::restore);
    return header;
}

QWidget* BackendAccountView::makeColumn()
{
    // Created without a parent; setWidget on the scroll area takes ownership of it.
    auto* holder = new QWidget;
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    auto* holderRow = new QHBoxLayout;
    holderColumn->addLayout(holderRow);
    // The trailing stretch keeps the rows packed at the top when the viewport is taller than the
    // column.
    holderColumn->addStretch(1);

    auto* column = new QWidget(holder);
    column->setMaximumWidth(maximumColumnWidth);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(20);
    // The column stands at the leading edge; width to spare goes after it.
    holderRow->addWidget(column, 1);
    holderRow->addStretch(0);

    unavailable_ = accountSecondaryLabel(AccountPageContent::unavailableSentence(), column);
    signInForm_ = new SignInFormView(models_.account, models_.outcomes, loginGate_, column);
    summary_ = makeSummaryCard(column);
    notice_ = new OperationNotice(column);
    recheck_ = accountPushButton(AccountPageContent::recheckTitle(), column);
    exportBlock_ = makeExportBlock(column);
    deletion_ = new AccountDeletionView(models_.account, models_.deletion, column);
    // The casts give the initializer list a single element type.
    for (QWidget* row : { static_cast<QWidget*>(unavailable_), static_cast<QWidget*>(signInForm_), summary_,
             static_cast<QWidget*>(notice_) }) {
        rows->addWidget(row);
    }
    // Left alignment keeps the fixed-size recheck button at the leading edge.
    rows->addWidget(recheck_, 0, Qt::AlignLeft);
    rows->addWidget(exportBlock_);
    rows->addWidget(deletion_);

    connect(recheck_, &QPushButton::clicked, this, &BackendAccountView::restore);
    return holder;
}

QWidget* BackendAccountView::makeSummaryCard(QWidget* parent)
{
    auto* card = new CardFrame(parent);
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(CardFrame::padding, CardFrame::padding, CardFrame::padding, CardFrame::padding);
    rows->setSpacing(18);

    offlineRow_ = new QWidget(card);
    auto* offline = new QHBoxLayout(offlineRow_);
    offline->setContentsMargins(0, 0, 0, 0);
    offline->setSpacing(6);
    QLabel* offlineText = accountSecondaryLabel(AccountPageContent::offlineLabel(), offlineRow_);
    QLabel* offlineIcon = Look::symbolLabel(
        QStringLiteral("wifi.slash"), Look::secondaryText(), offlineText->fontMetrics().height(), offlineRow_);
    // The icon is one text line tall and top-aligned, so it stays beside the first line when the
    // text wraps.
    offline->addWidget(offlineIcon, 0, Qt::AlignTop);
    offline->addWidget(offlineText, 1);
    rows->addWidget(offlineRow_);

    email_ = accountSecondaryLabel(QString(), card);
    email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(email_);
    syncSection_ = makeSyncSection(card);
    rows->addWidget(syncSection_);

    cardButtons_ = new QWidget(card);
    auto* buttons = new QHBoxLayout(cardButtons_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    reconnect_ = accountPushButton(AccountPageContent::reconnectTitle(), cardButtons_);
    ButtonLook::prominent(*reconnect_);
    signOut_ = accountPushButton(AccountPageContent::signOutTitle(), cardButtons_);
    buttons->addWidget(reconnect_);
    buttons->addWidget(signOut_);
    buttons->addStretch(1);
    rows->addWidget(cardButtons_);

    // Reconnect, refresh and recheck all run the same restore.
    connect(reconnect_, &QPushButton::clicked, this, &BackendAccountView::restore);
    connect(signOut_, &QPushButton::clicked, this, &BackendAccountView::signOut);
    return card;
}

QWidget* BackendAccountView::makeSyncSection(QWidget* parent)
{
    auto* section = new QWidget(parent);
    auto* rows = new QVBoxLayout(section);
    rows->setContentsMargins(0, 8, 0, 8);
    rows->setSpacing(10);
    syncToggle_ = new QCheckBox(AccountPageContent::syncToggleTitle(), section);
    rows->addWidget(syncToggle_);
    rows->addWidget(accountCaptionLabel(AccountPageContent::syncCaption(), section));

    syncControls_ = new QWidget(section);
    auto* controls = new QHBoxLayout(syncControls_);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    syncNow_ = accountPushButton(AccountPageContent::syncNowTitle(), syncControls_);
    syncProgress_ = new ActivityIndicator(syncControls_);
    syncStatus_ = accountCaptionLabel(QString(), syncControls_);
    controls->addWidget(syncNow_, 0, Qt::AlignVCenter);
    controls->addWidget(syncProgress_, 0, Qt::AlignVCenter);
    controls->addWidget(syncStatus_, 1, Qt::AlignVCenter);
    // Without a sentence the button still stands at the leading edge.
    controls->addStretch(0);
    rows->addWidget(syncControls_);

    // clicked, not toggled: only the user's own change is an action.
    connect(syncToggle_, &QCheckBox::clicked, this, &BackendAccountView::syncToggled);
    connect(syncNow_, &QPushButton::clicked, this, &BackendAccountView::syncNow);
    return section;
}

QWidget* BackendAccountView::makeExportBlock(QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* rows = new QVBoxLayout(block);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(6);
    export_ = new QPushButton(AccountPageContent::exportTitle(), block);
    export_->setAutoDefault(false);
    ButtonLook::link(*export_);
    Look::setTextStyle(*export_, Look::TextStyle::caption);
    support_ = accountCaptionLabel(QString(), block);
    rows->addWidget(export_, 0, Qt::AlignLeft);
    rows->addWidget(support_);
    connect(export_, &QPushButton::clicked, this, &BackendAccountView::exportDiagnostics);
    return block;
}

void BackendAccountView::render()
{
    // The account part of the state comes from the account model, and the sync fields are filled
    // in here. Sync counts as enabled only when there is an account ID whose sync preference is
    // on.
    AccountPageContent::State state = AccountPageContent::State::of(models_.account, loginGate_);
    const std::optional<QString> accountID = models_.account.accountID();
    state.syncEnabled = accountID && models_.reviewSync.enabled(*accountID);
    state.syncing = models_.reviewSync.syncing();
    state.syncMessage = models_.reviewSync.message();
    const AccountPageContent content = AccountPageContent::of(state);
    // Remembers which account was drawn, so the sync controls act on the account the user sees.
    drawnAccountID_ = accountID;

    title_->setText(content.title);
    progress_->setVisible(content.showsProgress);
    refresh_->setVisible(content.showsRefresh);
    refresh_->setEnabled(content.accountControlsEnabled);

    using MainBlock = AccountPageContent::MainBlock;
    unavailable_->setVisible(content.mainBlock == MainBlock::unavailable);
    signInForm_->setVisible(content.mainBlock == MainBlock::signInForm);
    summary_->setVisible(content.mainBlock == MainBlock::summary);
    offlineRow_->setVisible(content.showsOfflineLabel);
    email_->setText(content.email.value_or(QString()));
    email_->setVisible(content.email.has_value());
    syncSection_->setVisible(content.showsSyncSection);
    // setChecked emits toggled but never clicked, so redrawing the box does not reach syncToggled.
    syncToggle_->setChecked(state.syncEnabled);
    syncControls_->setVisible(content.showsSyncControls);
    syncNow_->setEnabled(content.syncNowEnabled);
    syncProgress_->setVisible(content.showsSyncProgress);
    syncStatus_->setText(content.syncStatus);
    syncStatus_->setVisible(!content.syncStatus.isEmpty());
    // Disabling cardButtons_ greys reconnect and sign-out together.
    cardButtons_->setEnabled(content.accountControlsEnabled);
    reconnect_->setVisible(content.showsReconnect);

    notice_->setNotice(content.notice, content.noticeIsError);
    notice_->setVisible(!content.notice.isEmpty());
    recheck_->setVisible(content.showsRecheck);
    recheck_->setEnabled(content.accountControlsEnabled);
    exportBlock_->setVisible(content.showsExport);
    // The support sentence is page state kept across renders, not part of the content; it changes
    // only when an export finishes.
    support_->setText(supportMessage_);
    support_->setVisible(!supportMessage_.isEmpty());
}

void BackendAccountView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as minimising. Only the page itself
    // being shown or hidden drives the appear task.
    if (!event->spontaneous()) {
        appearTask_.shown(0);
    }
}

void BackendAccountView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        appearTask_.hidden();
    }
}

QCoro::Task<> BackendAccountView::restoreUnlessChecked(account::BackendAccountModel* model)
{
    if (AccountPageContent::restoresOnAppear(model->hasCheckedSession())) {
        QCoro::Task<> restoring = model->restore();
        co_await std::move(restoring);
    }
}

void BackendAccountView::restore()
{
    account::BackendAccountModel* model = &models_.account;
    // The model is the context: the restore runs even if the page goes.
    startShellTask(model, [model] { return model->restore(); });
}

void BackendAccountView::signOut()
{
    account::BackendAccountModel* model = &models_.account;
    // Session and capture are held by QPointer because they may be gone when the task runs; the
    // account model is the task's context.
    startShellTask(model, [session = QPointer(&models_.session), capture = QPointer(&models_.capture), model] {
        return signOutInSteps(session, capture, model);
    });
}

QCoro::Task<> BackendAccountView::signOutInSteps(
    QPointer<WorkdaySession> session, QPointer<CaptureController> capture, account::BackendAccountModel* model)
{
    using Step = AccountSignOut::Step;
    // A workday already gone has no capture left to pause.
    const std::vector<Step> steps
        = session && capture ? AccountSignOut::steps(session->workdayState()) : std::vector { Step::logout };
    for (const Step step : steps) {
        // Only the first step pauses, in the turn that read the state.
        QCoro::Task<> running = step == Step::pauseWorkday ? capture->pause() : model->logout();
        co_await std::move(running);
    }
}

// The panel is asked inside the click; the report is written on the storage
// executor and its outcome shown when it arrives.
void BackendAccountView::exportDiagnostics()
{
    QCoro::Task<std::optional<bool>> exporting = Diagnostics::exportWithSavePanel(*savePanel_);
    // The export runs detached, with failures recorded; awaitExport reports back only if the page
    // still exists.
    Platform::qt::startDetached(awaitExport(this, std::move(exporting)), recordShellTaskFailure);
}

QCoro::Task<> BackendAccountView::awaitExport(
    QPointer<BackendAccountView> view, QCoro::Task<std::optional<bool>> exporting)
{
    const std::optional<bool> exported = co_await std::move(exporting);
    // The page may have been deleted while the report was written; the QPointer is then null and
    // the outcome is dropped.
    if (view) {
        view->exportFinished(exported);
    }
}

void BackendAccountView::exportFinished(std::optional<bool> exported)
{
    // When supportMessage gives no sentence for this outcome, the previous sentence stays on
    // screen.
    if (const std::optional<QString> sentence = AccountPageContent::supportMessage(exported)) {
        supportMessage_ = *sentence;
    }
    render();
}

void BackendAccountView::syncToggled(bool enabled)
{
    // Acts on the account drawn last rather than re-reading the model. With no account drawn the
    // click changes nothing, and render then resets the box to the model's value.
    if (drawnAccountID_) {
        models_.reviewSync.setEnabled(enabled, *drawnAccountID_, models_.library.reviewSyncCoordinator());
    }
    render();
}

void BackendAccountView::syncNow()
{
    // Starts a sync for the drawn account through the library's coordinator; with no account
    // drawn, nothing starts.
    if (drawnAccountID_) {
        models_.reviewSync.start(*drawnAccountID_, models_.library.reviewSyncCoordinator());
    }
}

} // namespace Corvale

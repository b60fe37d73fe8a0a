/*
 * Builds the first-run privacy column from top to bottom: title and subtitle, the model's points
 * with icons and a caution, a local-saving notice, the confirmation box, and two buttons, with
 * every text coming from PrivacySetupModel. The box writes straight into the WorkdaySession flag,
 * and the session's change signals drive render and renderLocalSaving back, so the box and the
 * complete button follow the session. Completing asks PrivacySetupModel for the effect before a
 * shell task calls the session. The legal button opens at most one LegalNoticeView through the
 * SingleSheet.
 */
#include "Corvale/ui/privacy/PrivacySetupView.h"

#include "Corvale/coordinator/WorkdaySession.h"
#include "Corvale/shell/PrivacySetupModel.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/OperationNotice.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/kit/WrappingCheckBox.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

PrivacySetupView::PrivacySetupView(WorkdaySession& session, ReviewOutcomes& outcomes, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , outcomes_(outcomes)
{
    setMaximumWidth(maximumColumnWidth);
    // Made before the add* helpers run, because each of them appends through layout(), which is
    // null until this layout exists.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    // The order of these calls is the on-screen order, top to bottom.
    addTexts();
    addPoints();
    addLocalSavingNotice();
    addConfirmation();
    addButtons();
    // Height to spare goes below the content, never between its parts.
    layout->addStretch(1);

    // Connected only after every widget exists, since render uses confirmation_ and complete_, and
    // renderLocalSaving uses localSaving_.
    connect(&session_, &WorkdaySession::workplacePermissionConfirmedChanged, this, &PrivacySetupView::render);
    connect(
        &session_, &WorkdaySession::localSavingUnavailableReasonChanged, this, &PrivacySetupView::renderLocalSaving);
    // The signals report only later changes, so the session's current values are pulled once here.
    render();
    renderLocalSaving();
}

void PrivacySetupView::addTexts()
{
    auto* title = new PlainTextLabel(PrivacySetupModel::title(), this);
    Look::setTextStyle(*title, Look::TextStyle::largeTitle, QFont::Bold);
    auto* subtitle = new PlainTextLabel(PrivacySetupModel::subtitle(), this);
    Look::setTextStyle(*subtitle, Look::TextStyle::title3);
    layout()->addWidget(title);
    layout()->addWidget(subtitle);
}

void PrivacySetupView::addPoints()
{
    auto* points = new QWidget(this);
    auto* pointsLayout = new QVBoxLayout(points);
    pointsLayout->setContentsMargins(0, 0, 0, 0);
    pointsLayout->setSpacing(12);
    const QFont font = Look::font(Look::TextStyle::body);
    // Each icon's side equals one line of the body font, and AlignTop below keeps it level with
    // the first line when the text wraps.
    const int iconSize = QFontMetrics(font).height();
    for (const PrivacySetupPoint& point : PrivacySetupModel::points()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* icon = Look::symbolLabel(point.icon, Look::primary(), iconSize, points);
        auto* text = new PlainTextLabel(point.text, points);
        text->setFont(font);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        pointsLayout->addLayout(row);
    }
    layout()->addWidget(points);

    auto* caution = new PlainTextLabel(PrivacySetupModel::caution(), this);
    Look::setForeground(*caution, Look::secondaryText());
    layout()->addWidget(caution);
}

void PrivacySetupView::addLocalSavingNotice()
{
    // Created empty; renderLocalSaving sets its text and visibility.
    localSaving_ = new OperationNotice(QString(), true, this);
    layout()->addWidget(localSaving_);
}

void PrivacySetupView::addConfirmation()
{
    auto* confirmation = new WrappingCheckBox(PrivacySetupModel::confirmationLabel(), this);
    // Keeps the inner box and label from the wrapper so render can set the box and the accessors
    // can expose both.
    confirmation_ = confirmation->box();
    confirmationLabel_ = confirmation->label();
    layout()->addWidget(confirmation);

    // This is the box-to-session half of the binding. setChecked in render emits toggled only when
    // the box's state actually changes, so a click does not loop back through here once the
    // session echoes the same value.
    connect(confirmation_, &QCheckBox::toggled, this,
        [this](bool checked) { session_.setWorkplacePermissionConfirmed(checked); });
}

void PrivacySetupView::addButtons()
{
    legalButton_ = new QPushButton(PrivacySetupModel::legalButtonTitle(), this);
    // Without auto-default, focusing this button does not take the default role from complete_, so
    // Return keeps going to the complete button.
    legalButton_->setAutoDefault(false);
    complete_ = new QPushButton(PrivacySetupModel::completeButtonTitle(), this);
    complete_->setDefault(true);
    ButtonLook::prominent(*complete_);
    for (QPushButton* button : { legalButton_, complete_ }) {
        // A fixed policy keeps each button at its hint width instead of letting it stretch across
        // the column.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout()->addWidget(button);
    }
    connect(legalButton_, &QPushButton::clicked, this, &PrivacySetupView::showLegalNotice);
    connect(complete_, &QPushButton::clicked, this, &PrivacySetupView::completeClicked);
}

QSize PrivacySetupView::sizeHint() const
{
    // The height is whatever the layout needs at the full column width, so the wrapped labels are
    // measured as they would be laid out at that width.
    return QSize(maximumColumnWidth, heightForWidth(maximumColumnWidth));
}

void PrivacySetupView::render()
{
    const bool confirmed = session_.workplacePermissionConfirmed();
    confirmation_->setChecked(confirmed);
    // Whether the button is enabled is left to the model rather than read directly from the flag.
    complete_->setEnabled(PrivacySetupModel::isCompleteEnabled(confirmed));
}

void PrivacySetupView::renderLocalSaving()
{
    // An empty optional means local saving works; in that case the notice is given empty text and
    // hidden.
    const std::optional<QString> notice = PrivacySetupModel::localSavingNotice(session_.localSavingUnavailableReason());
    localSaving_->setNotice(notice.value_or(QString()), true);
    localSaving_->setVisible(notice.has_value());
}

LegalNoticeView* PrivacySetupView::legalNotice() const
{
    return legalNotice_.shown();
}

void PrivacySetupView::showLegalNotice()
{
    // The factory builds a LegalNoticeView parented to this view and holding the outcomes it
    // shows.
    legalNotice_.present([this] { return new LegalNoticeView(outcomes_, this); });
}

void PrivacySetupView::completeClicked()
{
    // The session's flag is checked again at click time, and only the completePrivacySetup effect
    // goes on; any other effect ends here.
    if (PrivacySetupModel::completeClicked(session_.workplacePermissionConfirmed())
        != PrivacySetupModel::Effect::completePrivacySetup) {
        return;
    }
    // The task captures the session pointer rather than this, so the work it runs does not go
    // through the view's members.
    WorkdaySession* session = &session_;
    startShellTask(this, [session] { return session->completePrivacySetup(); });
}

} // namespace Corvale

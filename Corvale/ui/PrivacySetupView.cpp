/*
 * Shows the privacy setup column, all its texts taken from PrivacySetupModel: titles, icon points,
 * a caution, a confirmation checkbox with a wrapping label, a legal notice button and the complete
 * button. The checkbox writes the confirmation to the coordinator, whose change signal drives
 * render, which sets the box and enables complete as the model allows. Complete runs the
 * coordinator's completePrivacySetup as a shell task only when the model returns that effect, and
 * the legal button keeps at most one notice showing.
 */
#include "Corvale/ui/PrivacySetupView.h"

#include "Corvale/coordinator/AppCoordinator.h"
#include "Corvale/shell/PrivacySetupModel.h"
#include "Corvale/shell/ShellTask.h"
#include "Corvale/ui/Icons.h"
#include "Corvale/ui/LegalNoticeView.h"
#include "Corvale/ui/Look.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

namespace {

QLabel* privacySetupLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps model strings from being read as rich text; top-left alignment keeps
    // wrapped lines in place when the label is taller than its text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QString completeButtonStyleSheet()
{
    const QColor accent = Look::accent();
    // The transparent 1-pixel border keeps the button the same size when focus colours it; pressed
    // and focus use the accent darkened by factors 120 and 150, and the disabled state uses the
    // text colour at 10 and 35 percent opacity.
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: 1px solid transparent;"
                          " border-radius: 6px; padding: 5px 14px; }"
                          "QPushButton:pressed { background-color: %2; }"
                          "QPushButton:focus { border-color: %3; }"
                          "QPushButton:disabled { background-color: %4; color: %5; }")
        .arg(Look::css(accent), Look::css(accent.darker(120)), Look::css(accent.darker(150)),
            Look::css(Look::primary(0.1)), Look::css(Look::primary(0.35)));
}

} // namespace

PrivacySetupView::PrivacySetupView(AppCoordinator& coordinator, QWidget* parent)
    : QWidget(parent), coordinator_(coordinator)
{
    setMaximumWidth(maximumColumnWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    // The calls' order is the order of the parts from top to bottom.
    addTexts();
    addPoints();
    addConfirmation();
    addButtons();
    // Height to spare goes below the content, never between its parts.
    layout->addStretch(1);

    connect(&coordinator_, &AppCoordinator::workplacePermissionConfirmedChanged, this, &PrivacySetupView::render);
    // Connecting before the first render means no later change is missed; render sets the starting
    // state of the box and the complete button.
    render();
}

void PrivacySetupView::addTexts()
{
    auto* title = privacySetupLabel(PrivacySetupModel::title(), this);
    Look::setTextStyle(*title, Look::TextStyle::largeTitle, QFont::Bold);
    auto* subtitle = privacySetupLabel(PrivacySetupModel::subtitle(), this);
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
    // The icon is a square as tall as a line of body text, so a 16-pixel line height gives 16 × 16
    // icons, drawn at the widget's device pixel ratio.
    const int iconSize = QFontMetrics(font).height();
    for (const PrivacySetupPoint& point : PrivacySetupModel::points()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* icon = new QLabel(points);
        icon->setFixedSize(iconSize, iconSize);
        icon->setPixmap(Icons::pixmap(point.icon, Look::primary(), iconSize, devicePixelRatioF()));
        auto* text = privacySetupLabel(point.text, points);
        text->setFont(font);
        // Top alignment keeps the icon beside the first line when the text wraps onto more.
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        pointsLayout->addLayout(row);
    }
    layout()->addWidget(points);

    auto* caution = privacySetupLabel(PrivacySetupModel::caution(), this);
    Look::setForeground(*caution, Look::secondaryText());
    layout()->addWidget(caution);
}

void PrivacySetupView::addConfirmation()
{
    // A checkbox does not wrap its text: the long label beside it does, and
    // a click on it toggles the box as a click on the box's own text would.
    auto* holder = new QWidget(this);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    confirmation_ = new QCheckBox(holder);
    confirmation_->setAccessibleName(PrivacySetupModel::confirmationLabel());
    confirmationLabel_ = privacySetupLabel(PrivacySetupModel::confirmationLabel(), holder);
    confirmationLabel_->setBuddy(confirmation_);
    // The filter passes clicks on the label on to the box; see eventFilter.
    confirmationLabel_->installEventFilter(this);
    // The box stands level with the label's first line.
    auto* boxColumn = new QVBoxLayout;
    const int lineHeight = confirmationLabel_->fontMetrics().height();
    // For a 17-pixel line and a 13-pixel box the box moves down (17 − 13) / 2 = 2 pixels; a box
    // taller than the line gets no offset.
    boxColumn->addSpacing(qMax(0, (lineHeight - confirmation_->sizeHint().height()) / 2));
    boxColumn->addWidget(confirmation_);
    boxColumn->addStretch(1);
    row->addLayout(boxColumn);
    row->addWidget(confirmationLabel_, 1);
    layout()->addWidget(holder);

    // Every change of the box's state, whether clicked or set by render, is written to the
    // coordinator.
    connect(confirmation_, &QCheckBox::toggled, this,
        [this](bool checked) { coordinator_.setWorkplacePermissionConfirmed(checked); });
}

void PrivacySetupView::addButtons()
{
    legalButton_ = new QPushButton(PrivacySetupModel::legalButtonTitle(), this);
    // Only complete is marked default; the legal button is kept from becoming the default when it
    // takes focus.
    legalButton_->setAutoDefault(false);
    complete_ = new QPushButton(PrivacySetupModel::completeButtonTitle(), this);
    complete_->setDefault(true);
    complete_->setStyleSheet(completeButtonStyleSheet());
    for (QPushButton* button : { legalButton_, complete_ }) {
        // A fixed size policy keeps each button at its own width rather than spreading across the
        // column.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout()->addWidget(button);
    }
    connect(legalButton_, &QPushButton::clicked, this, &PrivacySetupView::showLegalNotice);
    connect(complete_, &QPushButton::clicked, this, &PrivacySetupView::completeClicked);
}

QSize PrivacySetupView::sizeHint() const
{
    // The hint asks for the full column width and the height the layout needs at that width, so
    // wrapped labels are measured at their widest.
    return QSize(maximumColumnWidth, heightForWidth(maximumColumnWidth));
}

void PrivacySetupView::render()
{
    const bool confirmed = coordinator_.workplacePermissionConfirmed();
    confirmation_->setChecked(confirmed);
    // The model decides whether the current confirmation enables completing.
    complete_->setEnabled(PrivacySetupModel::isCompleteEnabled(confirmed));
}

LegalNoticeView* PrivacySetupView::legalNotice() const
{
    // A closed sheet is hidden at once and deleted a little later.
    return legalNotice_ && legalNotice_->isVisible() ? legalNotice_.data() : nullptr;
}

void PrivacySetupView::showLegalNotice()
{
    // A sheet already showing is brought forward instead of a second one being opened.
    if (LegalNoticeView* shown = legalNotice()) {
        shown->raise();
        shown->activateWindow();
        return;
    }
    legalNotice_ = new LegalNoticeView(coordinator_, this);
    // Deleting on close means each opening builds a fresh sheet; legalNotice() treats the hidden
    // sheet as gone before its deletion.
    legalNotice_->setAttribute(Qt::WA_DeleteOnClose);
    legalNotice_->open();
}

void PrivacySetupView::completeClicked()
{
    // The model chooses the effect from the confirmation; any other effect leaves the click
    // without action.
    if (PrivacySetupModel::completeClicked(coordinator_.workplacePermissionConfirmed())
        != PrivacySetupModel::Effect::completePrivacySetup) {
        return;
    }
    // The task captures the coordinator's address rather than this view.
    AppCoordinator* coordinator = &coordinator_;
    startShellTask(this, [coordinator] { return coordinator->completePrivacySetup(); });
}

bool PrivacySetupView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == confirmationLabel_ && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left-button release inside the label counts, so a press dragged off the label
        // does nothing, and a disabled box is never toggled.
        if (mouse->button() == Qt::LeftButton && confirmationLabel_->rect().contains(mouse->position().toPoint())
            && confirmation_->isEnabled()) {
            confirmation_->click();
            // Returning true consumes the release so the label handles it no further.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Corvale

/*
 * Builds the consent dialog from top to bottom: the title, lead text, service card, caution and
 * retention notes, the confirmation box, the terms button, the two answers and a closing note. It
 * keeps the dialog at its fixed width and as tall as its content. render sets the lead text from
 * whether the backend review is configured and enables the allow button from the box. It runs at
 * the start, on each toggle of the box and on each change of the backend review. answer passes the
 * choice to ReviewSettings before accept(). Escape, Return, Enter and close events are swallowed.
 */
#include "Corvale/ui/privacy/CloudConsentView.h"

#include "Corvale/coordinator/ReviewOutcomes.h"
#include "Corvale/coordinator/ReviewSettings.h"
#include "Corvale/shell/CloudConsentContent.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/LegalTextBlock.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"
#include "Corvale/ui/kit/WrappingCheckBox.h"
#include "Corvale/ui/privacy/CloudServiceDetailsView.h"
#include "Corvale/ui/privacy/LegalNoticeView.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// Line spacing shared by every text block on this sheet.
constexpr qreal consentLineSpacing = 4;

// No button answers for the user on Return.
QPushButton* plainButton(const QString& title, QWidget* parent)
{
    // In a dialog, push buttons are auto-default unless told otherwise, and a focused one would
    // fire on Return.
    auto* button = new QPushButton(title, parent);
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

LegalTextBlock* textBlock(const QString& text, Look::TextStyle style, const QColor& color, QWidget* parent)
{
    auto* block = new LegalTextBlock(text, consentLineSpacing, false, parent);
    block->setFont(Look::font(style));
    block->setTextColor(color);
    return block;
}

} // namespace

CloudConsentView::CloudConsentView(ReviewSettings& settings, ReviewOutcomes& outcomes, QWidget* parent)
    : QDialog(parent)
    , settings_(settings)
    , outcomes_(outcomes)
{
    setWindowTitle(CloudConsentContent::title());
    // Qt::WindowModal blocks input to the parent window chain only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(18);
    // Order of the calls is the order on the sheet. These calls create lead_, details_,
    // confirmation_ and allowCloud_, which render reads, so render comes after them.
    addTexts();
    addConfirmation();
    addButtons();

    // Opening or closing the card's grid changes its height, so the sheet refits.
    connect(details_, &CloudServiceDetailsView::detailsToggled, this, &CloudConsentView::fitToContent);
    connect(&outcomes_, &ReviewOutcomes::backendReviewChanged, this, &CloudConsentView::render);
    render();
    fitToContent();
}

void CloudConsentView::addTexts()
{
    auto* title = new PlainTextLabel(CloudConsentContent::title(), this);
    Look::setTextStyle(*title, Look::TextStyle::title2, QFont::Bold);
    layout()->addWidget(title);

    // Empty until render fills it from the backend state.
    lead_ = textBlock(QString(), Look::TextStyle::body, Look::primary(), this);
    layout()->addWidget(lead_);
    details_ = new CloudServiceDetailsView(outcomes_, this);
    layout()->addWidget(details_);
    layout()->addWidget(
        textBlock(CloudConsentContent::filterCaution(), Look::TextStyle::body, Look::secondaryText(), this));
    layout()->addWidget(
        textBlock(CloudConsentContent::retentionNote(), Look::TextStyle::callout, Look::secondaryText(), this));
}

void CloudConsentView::addConfirmation()
{
    auto* confirmation = new WrappingCheckBox(CloudConsentContent::confirmationLabel(), this);
    confirmation_ = confirmation->box();
    confirmationLabel_ = confirmation->label();
    layout()->addWidget(confirmation);
    connect(confirmation_, &QCheckBox::toggled, this, &CloudConsentView::render);
}

void CloudConsentView::addButtons()
{
    legalButton_ = plainButton(CloudConsentContent::legalButtonTitle(), this);
    layout()->addWidget(legalButton_);
    // layout() is the QVBoxLayout made in the constructor, which is what the cast relies on.
    static_cast<QVBoxLayout*>(layout())->setAlignment(legalButton_, Qt::AlignLeft);
    connect(legalButton_, &QPushButton::clicked, this, &CloudConsentView::showLegalNotice);

    auto* answers = new QHBoxLayout;
    localOnly_ = plainButton(CloudConsentContent::localOnlyTitle(), this);
    allowCloud_ = plainButton(CloudConsentContent::allowCloudTitle(), this);
    ButtonLook::prominent(*allowCloud_);
    answers->addWidget(localOnly_);
    // The stretch pushes the two answers to opposite ends of the row.
    answers->addStretch(1);
    answers->addWidget(allowCloud_);
    static_cast<QVBoxLayout*>(layout())->addLayout(answers);
    connect(localOnly_, &QPushButton::clicked, this, [this] { answer(false); });
    connect(allowCloud_, &QPushButton::clicked, this, [this] { answer(true); });

    layout()->addWidget(
        textBlock(CloudConsentContent::closingNote(), Look::TextStyle::caption, Look::secondaryText(), this));
}

void CloudConsentView::render()
{
    // The lead text has one wording when the backend review is configured and another when it is
    // not.
    lead_->setText(CloudConsentContent::leadText(outcomes_.backendReview().configured()));
    // The rule that decides whether the allow button is enabled is kept in CloudConsentContent.
    allowCloud_->setEnabled(CloudConsentContent::isAllowCloudEnabled(confirmation_->isChecked()));
    // A new lead text can wrap to a different number of lines, so the height is measured again.
    fitToContent();
}

void CloudConsentView::answer(bool allowed)
{
    // The same rule is checked again here, so answer(true) cannot go through while it says no. The
    // local-only answer always passes.
    if (allowed && !CloudConsentContent::isAllowCloudEnabled(confirmation_->isChecked())) {
        return;
    }
    // The review settings's whole reaction, a waiting review's start included,
    // happens before the sheet goes.
    settings_.resolveCloudConsent(allowed);
    accept();
}

LegalNoticeView* CloudConsentView::legalNotice() const
{
    return legalNotice_.shown();
}

void CloudConsentView::showLegalNotice()
{
    // The terms sheet is made by this lambda as a child of this dialog.
    legalNotice_.present([this] { return new LegalNoticeView(outcomes_, this); });
}

void CloudConsentView::fitToContent()
{
    // Height for the fixed 620 width. When that comes back as zero or less, the size hint's height
    // is used.
    const int height = layout()->totalHeightForWidth(sheetWidth);
    setFixedSize(sheetWidth, height > 0 ? height : layout()->totalSizeHint().height());
}

void CloudConsentView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    // Escape, Return and Enter are accepted here so that QDialog never sees them.
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Neither answers, and neither reaches the window behind.
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CloudConsentView::closeEvent(QCloseEvent* event)
{
    // Ignoring the event keeps the dialog open when the window's close button is used.
    event->ignore();
}

void CloudConsentView::showEvent(QShowEvent* event)
{
    // The style's fonts and margins are final now.
    fitToContent();
    QDialog::showEvent(event);
}

} // namespace Corvale

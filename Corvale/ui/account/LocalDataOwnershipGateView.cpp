/*
 * Builds the ownership gate as a centred column of labels and four buttons, then redraws it from
 * the model's content each time the model signals a change. The view creates the model as its own
 * child. Claim, switch account and retry go straight to the model. Clear first opens a
 * window-modal confirmation, and only a click on its destructive button calls the model's clear.
 * Each non-spontaneous show tells the model it was shown, and each non-spontaneous hide drops any
 * open confirmation.
 */
#include "Corvale/ui/account/LocalDataOwnershipGateView.h"

#include "Corvale/shell/LocalDataOwnershipGateModel.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace Corvale {

namespace {

// Pixel sizes: the margin round the whole gate, the gap between rows of the column, and the side
// of the lock symbol.
constexpr int ownershipGateMargin = 28;
constexpr int ownershipGateSpacing = 18;
constexpr int ownershipSymbolSize = 34;

// Each text of the gate starts as an empty plain-text label; render fills it and decides whether
// it shows.
QLabel* ownershipGateLabel(QWidget* parent)
{
    auto* label = new PlainTextLabel(QString(), parent);
    // As tall as its wrapped lines, never squeezed.
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

} // namespace

LocalDataOwnershipGateView::LocalDataOwnershipGateView(ContentViewServices services, QWidget* parent)
    : QWidget(parent)
{
    // The model must exist before makeColumn runs, because the button connections made there
    // target it; as a child of the view it is deleted with it.
    model_ = new LocalDataOwnershipGateModel(std::move(services), this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(ownershipGateMargin, ownershipGateMargin, ownershipGateMargin, ownershipGateMargin);
    // Stretches rather than an alignment, so the column's wrapped texts get
    // the height their width needs.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(makeColumn());
    row->addStretch(1);
    // The stretches above and below centre the row vertically, and those left and right of the
    // column centre it horizontally.
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
    connect(model_, &LocalDataOwnershipGateModel::changed, this, &LocalDataOwnershipGateView::render);
    render();
}

QWidget* LocalDataOwnershipGateView::makeColumn()
{
    auto* column = new QWidget(this);
    // Expanding up to maximumColumnWidth, so between the two stretches the column takes the width
    // up to 540 px and leaves the rest to them.
    column->setMaximumWidth(maximumColumnWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ownershipGateSpacing);

    layout->addWidget(
        Look::symbolLabel(QStringLiteral("lock.doc"), Look::secondaryText(), ownershipSymbolSize, column));
    title_ = ownershipGateLabel(column);
    Look::setTextStyle(*title_, Look::TextStyle::title2, QFont::Bold);
    layout->addWidget(title_);
    account_ = ownershipGateLabel(column);
    Look::setTextStyle(*account_, Look::TextStyle::callout, QFont::Medium);
    // Only the account line is selectable, so its text can be copied.
    account_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(account_);
    body_ = ownershipGateLabel(column);
    Look::setForeground(*body_, Look::secondaryText());
    layout->addWidget(body_);
    note_ = ownershipGateLabel(column);
    Look::setForeground(*note_, Look::secondaryText());
    layout->addWidget(note_);
    message_ = ownershipGateLabel(column);
    Look::setForeground(*message_, Look::orange());
    layout->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    // The four buttons are made once here and render only shows or hides them, so their
    // left-to-right order is fixed by this list.
    claim_ = new QPushButton(LocalDataOwnershipGateContent::buttonTitle(LocalDataOwnershipGateContent::Button::claim));
    ButtonLook::prominent(*claim_);
    clear_ = new QPushButton(LocalDataOwnershipGateContent::buttonTitle(LocalDataOwnershipGateContent::Button::clear));
    switchAccount_ = new QPushButton(
        LocalDataOwnershipGateContent::buttonTitle(LocalDataOwnershipGateContent::Button::switchAccount));
    retry_ = new QPushButton(LocalDataOwnershipGateContent::buttonTitle(LocalDataOwnershipGateContent::Button::retry));
    for (QPushButton* button : { claim_, clear_, switchAccount_, retry_ }) {
        // No auto-default, so none of them becomes the default button on taking focus and Return
        // alone does not trigger claim or clear.
        button->setAutoDefault(false);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(claim_, &QPushButton::clicked, model_, &LocalDataOwnershipGateModel::claim);
    // Clear goes through askToClear rather than straight to the model, so the data is cleared only
    // after confirmation.
    connect(clear_, &QPushButton::clicked, this, &LocalDataOwnershipGateView::askToClear);
    connect(switchAccount_, &QPushButton::clicked, model_, &LocalDataOwnershipGateModel::switchAccount);
    connect(retry_, &QPushButton::clicked, model_, &LocalDataOwnershipGateModel::retry);

    clearError_ = ownershipGateLabel(column);
    Look::setForeground(*clearError_, Look::orange());
    layout->addWidget(clearError_);
    return column;
}

void LocalDataOwnershipGateView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only a show made by the application, not one reported by the window system, asks the model
    // to decide ownership again.
    if (!event->spontaneous()) {
        model_->shown();
    }
}

// Whatever was asked goes with the screen: it starts afresh next time.
void LocalDataOwnershipGateView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The dialog is hidden at once but deleted later, so it is not destroyed while its own event
    // handling may still be running; clearing the pointer lets the next askToClear open a fresh
    // one.
    if (!event->spontaneous() && confirmation_) {
        confirmation_->hide();
        confirmation_->deleteLater();
        confirmation_ = nullptr;
    }
}

void LocalDataOwnershipGateView::render()
{
    using Button = LocalDataOwnershipGateContent::Button;
    // Read once into a local copy, so every label and button below comes from the same state.
    const LocalDataOwnershipGateContent content = model_->content();
    title_->setText(content.title);
    body_->setText(content.body);
    account_->setText(content.accountLine.value_or(QString()));
    // Each optional line is hidden when absent, so the column's spacing closes up instead of
    // leaving an empty row.
    account_->setVisible(content.accountLine.has_value());
    note_->setText(content.note.value_or(QString()));
    note_->setVisible(content.note.has_value());
    message_->setText(content.message.value_or(QString()));
    message_->setVisible(content.message.has_value());
    // A linear search over the content's buttons; their order there does not matter, since the
    // layout order is fixed in makeColumn.
    const auto shows = [&content](Button button) {
        return std::find(content.buttons.begin(), content.buttons.end(), button) != content.buttons.end();
    };
    claim_->setVisible(shows(Button::claim));
    clear_->setVisible(shows(Button::clear));
    switchAccount_->setVisible(shows(Button::switchAccount));
    retry_->setVisible(shows(Button::retry));
    clearError_->setText(content.clearError.value_or(QString()));
    clearError_->setVisible(content.clearError.has_value());
}

std::vector<QPushButton*> LocalDataOwnershipGateView::buttons() const
{
    std::vector<QPushButton*> shown;
    for (QPushButton* button : { claim_, clear_, switchAccount_, retry_ }) {
        // isHidden rather than isVisible, so the answer follows render even while the gate itself
        // is off screen.
        if (!button->isHidden()) {
            shown.push_back(button);
        }
    }
    return shown;
}

void LocalDataOwnershipGateView::askToClear()
{
    // A second click while the confirmation stands does nothing, so at most one is open.
    if (confirmation_) {
        return;
    }
    confirmation_ = new QMessageBox(this);
    // Opened with open() rather than exec(), so no nested event loop runs; the choice comes back
    // through buttonClicked.
    confirmation_->setWindowModality(Qt::WindowModal);
    confirmation_->setIcon(QMessageBox::Warning);
    confirmation_->setTextFormat(Qt::PlainText);
    confirmation_->setText(LocalDataOwnershipGateContent::clearConfirmationTitle());
    confirmation_->setInformativeText(LocalDataOwnershipGateContent::clearConfirmationMessage());
    QAbstractButton* cancel = confirmation_->addButton(
        LocalDataOwnershipGateContent::clearConfirmationCancelTitle(), QMessageBox::RejectRole);
    QAbstractButton* confirm = confirmation_->addButton(
        LocalDataOwnershipGateContent::clearConfirmationConfirmTitle(), QMessageBox::DestructiveRole);
    // Escape and Return both pick cancel, so only an explicit choice of the destructive button
    // clears.
    confirmation_->setEscapeButton(cancel);
    confirmation_->setDefaultButton(qobject_cast<QPushButton*>(cancel));
    // Deleted when it closes; confirmation_ is a QPointer, so it turns null then and the next
    // click can open a new dialog.
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    // The box closes on any button; only the confirm button, compared by pointer, reaches the
    // model.
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, confirm](QAbstractButton* button) {
        if (button == confirm) {
            model_->clear();
        }
    });
    confirmation_->open();
}

} // namespace Corvale

/*
 * A window-modal warning with a confirm button and a keep-paused button, each reported by its own
 * signal. answered_ lets whichever comes first, buttonClicked or finished, report the answer, so
 * closing without a button still emits keepPausedChosen once. setDeviceName can be called again to
 * refresh the message and which button is enabled and default.
 */
#include "Corvale/ui/shell/MicrophoneChangeAlert.h"

#include "Corvale/shell/WorkdayPage.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QSpacerItem>
#include <QLabel>
#include <QPushButton>

namespace Corvale {

namespace {
constexpr int alertMinimumWidth = 380;
} // namespace

MicrophoneChangeAlert::MicrophoneChangeAlert(const std::optional<QString>& deviceName, QWidget* parent)
    : QMessageBox(parent)
{
    setWindowModality(Qt::WindowModal);
    setIcon(QMessageBox::Warning);
    setTextFormat(Qt::PlainText);
    setText(WorkdayPage::microphoneChangeTitle());
    confirm_ = addButton(WorkdayPage::confirmMicrophoneChangeTitle(), QMessageBox::AcceptRole);
    keepPaused_ = addButton(WorkdayPage::keepMicrophoneChangePausedTitle(), QMessageBox::RejectRole);
    // Escape presses keep-paused, so a keyboard dismissal gives the same answer as that button.
    setEscapeButton(keepPaused_);
    setDeviceName(deviceName);
    // Wide enough that the message reads in a few lines, not a narrow column.
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) {
        // The spacer fills a new bottom row across every column, holding the box to at least 380
        // pixels wide.
        grid->addItem(new QSpacerItem(alertMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
            grid->rowCount(), 0, 1, grid->columnCount());
    }
    connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
        answered_ = true;
        if (button == confirm_) {
            Q_EMIT confirmChosen();
        } else {
            Q_EMIT keepPausedChosen();
        }
    });
    // Closed without an answer, by the window's close button.
    connect(this, &QDialog::finished, this, [this] {
        if (!answered_) {
            answered_ = true;
            Q_EMIT keepPausedChosen();
        }
    });
}

void MicrophoneChangeAlert::setDeviceName(const std::optional<QString>& deviceName)
{
    // The device name is the system's: never read as markup.
    setInformativeText(WorkdayPage::microphoneChangeMessage(deviceName));
    // The label is found by Qt's internal object name; if it is not found, the text keeps the
    // box's default format.
    if (auto* informative = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    const bool canConfirm = WorkdayPage::canConfirmMicrophoneChange(deviceName);
    confirm_->setEnabled(canConfirm);
    // With confirm disabled, keep-paused becomes the default, so Enter never lands on a disabled
    // button.
    setDefaultButton(qobject_cast<QPushButton*>(canConfirm ? confirm_ : keepPaused_));
}

} // namespace Corvale

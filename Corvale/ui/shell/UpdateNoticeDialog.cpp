#include "Corvale/ui/shell/UpdateNoticeDialog.h"

#include <QLabel>
#include <QPushButton>

namespace Corvale {

namespace {

constexpr int messageWidth = 440;

} // namespace

UpdateNoticeDialog::UpdateNoticeDialog(const UpdateNotice& notice, QWidget* parent)
    : QMessageBox(parent)
{
    setWindowTitle(notice.title);
    setIcon(notice.severity == UpdateNotice::Severity::warning ? QMessageBox::Warning : QMessageBox::Information);
    setText(notice.title);
    setInformativeText(notice.message);
    setTextFormat(Qt::PlainText);
    // The path of a downloaded file is there to be copied.
    if (auto* message = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        message->setTextFormat(Qt::PlainText);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Wide enough for a download path on one line.
        message->setMinimumWidth(messageWidth);
    }
    QPushButton* ok = addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
    setDefaultButton(ok);
    setEscapeButton(ok);
}

} // namespace Corvale

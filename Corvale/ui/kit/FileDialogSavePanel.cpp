/*
 * Runs a modal save dialog that opens in the documents folder, or in home when there is none, and
 * proposes the given name. It returns the first chosen path, or nothing when the dialog is
 * cancelled or yields no path.
 */
#include "Corvale/ui/kit/FileDialogSavePanel.h"

#include <QDir>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QWidget>

namespace Corvale {

// parent_ is a QPointer, so a parent deleted in the meantime leaves the dialog with no parent.
FileDialogSavePanel::FileDialogSavePanel(QWidget* parent)
    : parent_(parent)
{
}

std::optional<QString> FileDialogSavePanel::runModal(
    const QStringList& allowedMimeTypes, const QString& nameFieldStringValue)
{
    QFileDialog dialog(parent_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setWindowModality(Qt::ApplicationModal);
    // With no MIME types, the dialog sets no filter and adds no default suffix.
    if (!allowedMimeTypes.isEmpty()) {
        dialog.setMimeTypeFilters(allowedMimeTypes);
        // A name typed without an extension gets the type's own, as the
        // limit to those types asks.
        dialog.setDefaultSuffix(QMimeDatabase().mimeTypeForName(allowedMimeTypes.front()).preferredSuffix());
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(documents.isEmpty() ? QDir::homePath() : documents);
    dialog.selectFile(nameFieldStringValue);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) {
        return std::nullopt;
    }
    return chosen.front();
}

} // namespace Corvale

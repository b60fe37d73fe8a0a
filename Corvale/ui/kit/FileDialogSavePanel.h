#pragma once

#include "Platform/qt/SavePanel.h"

#include <QPointer>

class QWidget;

namespace Corvale {

// The save panel as a modal file dialog over `parent`'s window: the files it
// offers are limited to the given MIME types and the proposed name fills
// the name field.
class FileDialogSavePanel final : public Platform::qt::SavePanel {
public:
    explicit FileDialogSavePanel(QWidget* parent = nullptr);

    std::optional<QString> runModal(const QStringList& allowedMimeTypes, const QString& nameFieldStringValue) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace Corvale

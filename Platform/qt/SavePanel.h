#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Platform::qt {

// A modal "save as" panel. The application's implementation is a file
// dialog in the UI layer; models take this interface so they run and are
// tested without a window.
class SavePanel {
public:
    virtual ~SavePanel() = default;

    // Shows the panel and blocks until the user answers. `allowedMimeTypes`
    // restricts the files offered (e.g. "text/plain"); `nameFieldStringValue`
    // is the proposed file name. Yields the chosen file's local path, or
    // nothing when the user cancelled. Called on the GUI thread.
    virtual std::optional<QString> runModal(const QStringList& allowedMimeTypes, const QString& nameFieldStringValue)
        = 0;
};

} // namespace Platform::qt

#pragma once

#include "Corvale/shell/ThirdPartyLicenseDocument.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>

namespace Platform::qt {
class Executor;
}

namespace Corvale {

// What the licence sheet shows: the chosen document ("来源与署名" until
// another is chosen) and its text, read anew from the resource folder on
// every choice. The file is read on the I/O executor, so the GUI thread never
// waits for the disk: the text is empty until the read ends, a document that
// cannot be read shows the failure sentence, and a read that ends after a
// later choice is dropped.
//
// GUI thread only; changed() follows every change of what it shows.
class ThirdPartyLicenseViewModel final : public QObject {
    Q_OBJECT

public:
    // Shown in place of a missing, unreadable, empty or non-UTF-8 file.
    static QString unreadableText();

    // Starts reading the first document. `io` must outlive the model; null
    // reads on the calling thread. No folder: every document is unreadable.
    ThirdPartyLicenseViewModel(
        Platform::qt::Executor* io, std::optional<std::filesystem::path> resourceFolder, QObject* parent = nullptr);

    ThirdPartyLicenseDocument selected() const noexcept { return selected_; }
    bool isReading() const noexcept { return reading_; }
    // Empty while reading.
    const QString& text() const noexcept { return text_; }

    // Reads the document, the chosen one again included.
    void select(ThirdPartyLicenseDocument document);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<std::optional<QString>> read(ThirdPartyLicenseDocument document) const;
    static QCoro::Task<> awaitRead(
        QPointer<ThirdPartyLicenseViewModel> model, std::uint64_t request, QCoro::Task<std::optional<QString>> reading);
    void readFinished(std::uint64_t request, const std::optional<QString>& text);

    Platform::qt::Executor* const io_;
    const std::optional<std::filesystem::path> resourceFolder_;
    ThirdPartyLicenseDocument selected_ = ThirdPartyLicenseDocument::notices;
    bool reading_ = false;
    QString text_;
    // The latest read asked for; only its outcome is shown.
    std::uint64_t request_ = 0;
};

} // namespace Corvale

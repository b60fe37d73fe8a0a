/*
 * Holds the licence picker's selection and the text shown for it, reading files on the io executor
 * or, without one, inline. Each select() raises a request counter and starts a detached read. Only
 * a read whose number still matches the counter may set the text, so a slow earlier read never
 * overwrites a later selection.
 */
#include "Corvale/shell/ThirdPartyLicenseViewModel.h"

#include "Corvale/shell/ShellTask.h"
#include "Corvale/shell/ThirdPartyLicenseStore.h"

#include "Platform/qt/RunOffThread.h"
#include "Platform/qt/StartDetached.h"

namespace Corvale {

QString ThirdPartyLicenseViewModel::unreadableText()
{
    return QStringLiteral("无法读取许可文件。请勿将此构建用于公开分发。");
}

ThirdPartyLicenseViewModel::ThirdPartyLicenseViewModel(
    Platform::qt::Executor* io, std::optional<std::filesystem::path> resourceFolder, QObject* parent)
    : QObject(parent)
    , io_(io)
    , resourceFolder_(std::move(resourceFolder))
{
    // Starts reading the initial selection at once, so the view begins in the reading state.
    select(selected_);
}

namespace {

// Wraps an already-read value as a task, so both paths of read() return the same type.
QCoro::Task<std::optional<QString>> readAlready(std::optional<QString> text)
{
    co_return text;
}

} // namespace

void ThirdPartyLicenseViewModel::select(ThirdPartyLicenseDocument document)
{
    selected_ = document;
    reading_ = true;
    // Cleared before changed() is emitted, so the view never shows the previous document's text
    // under the new selection.
    text_.clear();
    // Each call gets a new number. After two quick selections numbered n and n+1, only read n+1
    // may finish the view.
    const std::uint64_t request = ++request_;
    Q_EMIT changed();
    Platform::qt::startDetached(awaitRead(this, request, read(document)), recordShellTaskFailure);
}

// Not a coroutine: the file's path never lives in a coroutine frame.
QCoro::Task<std::optional<QString>> ThirdPartyLicenseViewModel::read(ThirdPartyLicenseDocument document) const
{
    if (io_ == nullptr) {
        // Without an executor, the file is read right here on the calling thread, before the task
        // is awaited.
        return readAlready(ThirdPartyLicenseStore::text(document, resourceFolder_));
    }
    // The document and folder are copied into the closure, so the off-thread read touches nothing
    // belonging to the model.
    return Platform::qt::runOffThread(
        *io_, [document, folder = resourceFolder_] { return ThirdPartyLicenseStore::text(document, folder); });
}

QCoro::Task<> ThirdPartyLicenseViewModel::awaitRead(
    QPointer<ThirdPartyLicenseViewModel> model, std::uint64_t request, QCoro::Task<std::optional<QString>> reading)
{
    const std::optional<QString> text = co_await std::move(reading);
    // The model may be gone by the time the read ends; the QPointer is then null and the result is
    // dropped.
    if (model) {
        model->readFinished(request, text);
    }
}

void ThirdPartyLicenseViewModel::readFinished(std::uint64_t request, const std::optional<QString>& text)
{
    // A stale result from a superseded selection is ignored, which leaves reading_ true until the
    // newer read finishes.
    if (request != request_) {
        return;
    }
    reading_ = false;
    // Any failure, whether no folder, a missing file or bad UTF-8, shows the same fixed message.
    text_ = text.value_or(unreadableText());
    Q_EMIT changed();
}

} // namespace Corvale

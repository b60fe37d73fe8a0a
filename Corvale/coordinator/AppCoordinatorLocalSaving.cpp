/*
 * Checks whether the local encryption key can be prepared and keeps localSavingUnavailableReason_
 * up to date. Each check takes a number from localSavingChecks_, and only a result carrying the
 * newest number is applied. followLocalSaving bumps that counter whenever a transcript save
 * succeeds, so a slower failing check cannot mark saving unavailable afterwards.
 */
#include "Corvale/coordinator/AppCoordinator.h"

#include "Corvale/base/LocalizedDescription.h"
#include "Corvale/coordinator/CoordinatorLog.h"
#include "Platform/CancellationToken.h"
#include "Platform/DescribeException.h"
#include "Platform/qt/RunOffThread.h"

#include <QPointer>

namespace Corvale {

namespace {

QCoro::Task<> prepareKey(Platform::qt::Executor* io, std::function<void()> prepare)
{
    // Without an executor the key is prepared inline. Either way, an exception reaches the caller.
    if (io == nullptr) {
        prepare();
        co_return;
    }
    co_await Platform::qt::runOffThread(*io, std::move(prepare));
}

bool isCancellation(const std::exception_ptr& failure)
{
    try {
        // Rethrows only to test the exception's type.
        std::rethrow_exception(failure);
    } catch (const Platform::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<> AppCoordinator::checkLocalSaving()
{
    const QPointer self(this);
    const quint64 check = ++localSavingChecks_;
    std::exception_ptr failure;
    try {
        // The keyring's prompt may stand for as long as the user leaves it.
        co_await prepareKey(services_.io, services_.prepareLocalEncryptionKey);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer check answers instead; a shut-down executor answers nothing.
    if (!self || check != localSavingChecks_ || (failure && isCancellation(failure))) {
        co_return;
    }
    if (!failure) {
        setLocalSavingUnavailableReason(std::nullopt);
        co_return;
    }
    qCWarning(coordinatorLog).noquote() << "Local saving is unavailable:"
                                        << QString::fromStdString(Platform::describeException(failure));
    // The event fires only on the change from available to unavailable; later failures just update
    // the reason.
    const bool wasAvailable = !localSavingUnavailableReason_;
    setLocalSavingUnavailableReason(Corvale::localizedDescription(failure));
    if (wasAvailable) {
        record(QStringLiteral("local_encryption_key_unavailable"));
    }
}

void AppCoordinator::followLocalSaving()
{
    connect(this, &AppCoordinator::lastTranscriptSavedAtChanged, this, [this] {
        if (lastTranscriptSavedAt_) {
            // Whatever a check still running finds, this write found a key.
            ++localSavingChecks_;
            setLocalSavingUnavailableReason(std::nullopt);
        }
    });
}

} // namespace Corvale

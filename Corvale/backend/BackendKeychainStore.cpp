/*
 * Implements the credential store on a platform secret store. Items are addressed by the backend's
 * credential service and the purpose string, used as the account. Each public call hands its work
 * to the executor through runOffThread. The worker locks the shared Item's mutex, so load, save
 * and remove on one store do not overlap. Keychain failures and undecodable items are logged and
 * become credentialStorage errors.
 */
#include "Corvale/backend/BackendKeychainStore.h"

#include "Corvale/backend/BackendClientError.h"
#include "Corvale/backend/BackendLog.h"
#include "Platform/DescribeException.h"
#include "Platform/keychain/KeychainError.h"
#include "Platform/qt/RunOffThread.h"

namespace Corvale {

namespace {

using Platform::keychain::KeychainError;
using Platform::qt::runOffThread;

[[noreturn]] void credentialStorage()
{
    throw BackendClientError(BackendClientError::Kind::credentialStorage);
}

// Every keychain failure becomes credentialStorage; the status is not passed
// on, so the log keeps it. Runs on a worker thread.
template <typename Work> auto mapKeychainErrors(Work work)
{
    try {
        // A BackendClientError raised inside the work passes through unchanged; it is not logged
        // again or re-wrapped.
        return work();
    } catch (const BackendClientError&) {
        throw;
    } catch (...) {
        qCWarning(backendLog).noquote() << "Keychain call failed:"
                                        << QString::fromStdString(Platform::describeCurrentException());
        credentialStorage();
    }
}

} // namespace

BackendKeychainStore::BackendKeychainStore(Platform::qt::Executor& executor, const BackendEnvironment& environment,
    const QString& purpose, std::shared_ptr<Platform::keychain::SecretStore> keychain)
    : executor_(executor)
    , item_(std::make_shared<Item>())
{
    item_->service = environment.credentialService().toStdString();
    item_->account = purpose.toStdString();
    item_->keychain = std::move(keychain);
}

// Not coroutines themselves: the work is built outside any coroutine frame.
QCoro::Task<std::optional<BackendCredential>> BackendKeychainStore::load()
{
    return runOffThread(executor_, [item = item_] {
        std::lock_guard lock(item->mutex);
        return item->loadLocked();
    });
}

QCoro::Task<> BackendKeychainStore::save(BackendCredential credential)
{
    return runOffThread(executor_, [item = item_, credential = std::move(credential)] {
        std::lock_guard lock(item->mutex);
        item->saveLocked(credential);
    });
}

QCoro::Task<> BackendKeychainStore::remove(BackendCredential matching)
{
    return runOffThread(executor_, [item = item_, matching = std::move(matching)] {
        std::lock_guard lock(item->mutex);
        item->removeLocked(matching);
    });
}

// An item that does not decode is left in place: load fails until a save
// overwrites it.
std::optional<BackendCredential> BackendKeychainStore::Item::loadLocked()
{
    const auto data = mapKeychainErrors([&] { return keychain->copy(service, account); });
    // No stored item means no credential, not an error.
    if (!data) {
        return std::nullopt;
    }
    try {
        // Parse and decode failures both land in the catch, are logged, and become
        // credentialStorage.
        return BackendCredential::fromJson(Platform::json::parse(Platform::stringFromBytes(*data)));
    } catch (const std::exception&) {
        qCWarning(backendLog).noquote() << "The stored backend credential does not decode:"
                                        << QString::fromStdString(Platform::describeCurrentException());
        credentialStorage();
    }
}

void BackendKeychainStore::Item::saveLocked(const BackendCredential& credential)
{
    const auto data = Platform::bytesFromString(credential.toJson().dump());
    mapKeychainErrors([&] {
        try {
            // Update is tried first, and add is used only when the item does not exist, so an
            // existing item is replaced in place. Any other keychain error propagates to
            // mapKeychainErrors.
            keychain->update(service, account, data);
        } catch (const KeychainError& error) {
            if (error.kind() != KeychainError::Kind::itemNotFound) {
                throw;
            }
            keychain->add(service, account, data);
        }
    });
}

void BackendKeychainStore::Item::removeLocked(const BackendCredential& matching)
{
    // The comparison runs under the lock the caller holds, so no save on this store can slip in
    // between reading and removing. An item that does not decode throws from loadLocked instead of
    // being removed.
    if (loadLocked() != matching) {
        return;
    }
    mapKeychainErrors([&] {
        try {
            keychain->remove(service, account);
        } catch (const KeychainError& error) {
            // An item already gone counts as removed.
            if (error.kind() != KeychainError::Kind::itemNotFound) {
                throw;
            }
        }
    });
}

} // namespace Corvale

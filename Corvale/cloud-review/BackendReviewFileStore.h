#pragma once

#include "Corvale/backend/BackendEnvironment.h"
#include "Corvale/cloud-review/BackendReviewStorage.h"
#include "Platform/Clock.h"
#include "Platform/crypto/SymmetricKey.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Platform::qt {
class Executor;
}

namespace Platform::keychain {
class SecretStore;
}

namespace Corvale {

// Keeps each account's cloud review journal in one file per account and per
// backend, sealed with AES-256-GCM under a key kept in the keychain, with the
// account's user id as associated data, so a file copied to another
// account's name does not open. It sets aside files it cannot read
// ("<H>.<UUID>.cvquarantine") instead of failing the review flow, refuses to
// write for an account closed for good ("<H>.cvclosed"), and deletes a
// resolved journal a week after its review was created. H is the lower-case
// hexadecimal SHA-256 of the user id; the journal itself is "<H>.cvbackend".
//
// Every operation runs whole on `executor` (the application's storage
// executor), one at a time per store, so the GUI thread never waits on disk
// or keychain. Several stores may share a folder: they rely on atomic file
// replacement. The journal key is created under a lock file of its backend
// and looked up again once the lock is held, so two stores of one backend
// never mint two keys, whichever folders they use; and while journals lie
// in the folder none is made as long as the keychain may hide the one they
// were sealed under (see Platform::keychain::KeychainKey).
class BackendReviewFileStore final : public BackendReviewStorage {
public:
    using Now = std::function<Platform::Clock::TimePoint()>;

    static constexpr const char* journalExtension = "cvbackend";
    static constexpr const char* closedExtension = "cvclosed";
    static constexpr const char* quarantineExtension = "cvquarantine";
    static constexpr const char* keyAccount = "encryption-v1";
    static constexpr const char* localKeyService = "com.corvale.app.debug.backend.local-debug-journal";
    // The JSON written may be at most this long; a file larger than the read
    // limit is set aside unread. Sealing adds 28 bytes, so every file written
    // stays readable.
    static constexpr std::size_t maximumJournalBytes = 3'900'000;
    static constexpr std::uintmax_t maximumFileBytes = 4'000'000;
    // For quarantined copies and resolved journals.
    static constexpr std::chrono::seconds retention { 604'800 };

    // The journal key is kept in `keychain` (not null). Without a directory,
    // the backend's folder under the data scope's folder in the application
    // data directory; nothing is created yet. A test key replaces the
    // keychain key (an environment is still required). The product passes
    // the backend client's environment.
    BackendReviewFileStore(Platform::qt::Executor& executor, std::shared_ptr<Platform::keychain::SecretStore> keychain,
        std::optional<std::filesystem::path> directory = std::nullopt,
        std::optional<Platform::crypto::SymmetricKey> testKey = std::nullopt,
        std::optional<BackendEnvironment> environment = configuredEnvironment(), Now now = systemNow());
    ~BackendReviewFileStore() override;

    BackendReviewFileStore(const BackendReviewFileStore&) = delete;
    BackendReviewFileStore& operator=(const BackendReviewFileStore&) = delete;

    // The stored journal, or a fresh one when there is none, when the
    // account is closed, when the file was unreadable (it is set aside and
    // "review_local_checkpoint_quarantined" recorded), or when a resolved
    // journal old enough was just deleted.
    QCoro::Task<BackendReviewJournal> load(QString userID) override;
    // Seals the journal and replaces the account's file atomically (0600, in
    // a 0700 folder). Refused for a closed account, a pending review of
    // another account and JSON above maximumJournalBytes.
    QCoro::Task<> save(BackendReviewJournal journal, QString userID) override;
    // Marks the account closed for good and deletes its journal and
    // quarantined copies. Fails with the file system's own error.
    QCoro::Task<> deleteClosedAccount(QString userID);
    // Deletes the journal file when the journal is resolved;
    // BackendWorkflowError::pendingReview when it is not.
    QCoro::Task<> deleteResolvedLocalCopy(QString userID);

    const std::filesystem::path& directory() const noexcept;

    // BackendEnvironment::configured(), or none when it fails.
    static std::optional<BackendEnvironment> configuredEnvironment();
    static Now systemNow();
    // The folder used when none is given.
    static std::filesystem::path defaultDirectory(const std::optional<BackendEnvironment>& environment);
    // The keychain service of the journal key of `environment`'s backend.
    static std::string keyService(const BackendEnvironment& environment);
    // The lock file under which the key of `environment`'s backend is made:
    // one per backend in the data scope's folder, whatever folder a store
    // keeps its journals in.
    static std::filesystem::path keyCreationLockFile(const BackendEnvironment& environment);
    // H: the account's part of every file name.
    static std::string accountHash(const QString& userID);

private:
    // The synchronous operations and the fixed fields, shared with the work
    // handed to the executor so it never outlives what it reads.
    class Actor;

    Platform::qt::Executor& executor_;
    std::shared_ptr<Actor> actor_;
};

} // namespace Corvale

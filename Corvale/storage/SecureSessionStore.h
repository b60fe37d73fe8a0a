#pragma once

#include "Platform/Clock.h"
#include "Platform/crypto/SymmetricKey.h"
#include "Platform/json/Json.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace Platform {
class AtomicFileBatch;
}

namespace Platform::keychain {
class SecretStore;
}

namespace Corvale {

struct BackendCoachingResult;
class BackendAccount;
class BackendEnvironment;
class BackendReviewImportContext;
class CoachingPolicyStore;
class ProgressFocusStore;
class PersistedWorkdaySession;
class ReviewArchive;
class ReviewSyncLocalState;

// Everything the application stores about the user's speech, sealed with
// AES-256-GCM in files directly inside the scope folder
// ($XDG_DATA_HOME/Corvale-Production): workday sessions ("<UUID>.cvenc"),
// reviews ("<UUID>.cvreview"), the owner record ("local-owner-v1.cvowner")
// and the review-sync state ("review-sync-v1.cvsync"). A file is exactly the
// combined form nonce(12) ‖ ciphertext ‖ tag(16) of the record's UTF-8 JSON,
// with no header.
//
// Synchronous operations without state between them, built once by the
// composition root over the keychain that keeps the master key: the folder is
// re-created when missing and the key is read from the keychain once per
// operation, at the first file it seals or opens, and forgotten when the
// operation ends.
// Errors pass through unchanged: std::filesystem::filesystem_error,
// Platform::keychain::KeychainError, Platform::crypto::CryptoError,
// Platform::json::DecodingError/EncodingError; the store's own refusals are
// FileError. It shows and records nothing itself.
//
// Operations block on disk and keychain: the GUI thread reaches them through
// AsyncSecureSessionStore, which runs them one at a time on the storage
// executor. They are safe to call from any thread; two operations writing the
// same file at once end with one whole version of it. The one cross-process
// hazard, minting the master key twice, is excluded by a lock file.
class SecureSessionStore {
public:
    // What the purge and deleteToday() take from the world. Every member must
    // be set.
    struct LocalTime {
        std::shared_ptr<const Platform::Clock> clock;
        // An IANA zone id; none follows the system's zone at every call.
        std::optional<std::string> timeZoneID;
        // Removes one expired session file; throws on failure.
        std::function<void(const std::filesystem::path&)> removeExpiredFile;
    };

    // The system clock, the current zone and std::filesystem::remove.
    static LocalTime systemLocalTime();

    // Told the folder the files sealed under a lost master key were moved
    // to (see encryptionKey()), on the thread of the operation that found
    // the key gone, before a new key is made.
    using SetAsideHandler = std::function<void(const std::filesystem::path& folder)>;

    // Told, on the thread of the operation, when the master key is had again
    // after the keychain could not give it (locked, unreachable, the user
    // dismissed its prompt): what could not be opened then opens now.
    using KeyRegainedHandler = std::function<void()>;

    // The master key is kept in `keychain`.
    explicit SecureSessionStore(std::shared_ptr<Platform::keychain::SecretStore> keychain,
        LocalTime localTime = systemLocalTime(), SetAsideHandler sealedFilesSetAside = {},
        KeyRegainedHandler keyRegained = {});

    static constexpr const char* masterKeyAccount = "master-key-v1";
    static constexpr const char* ownerFileName = "local-owner-v1.cvowner";
    static constexpr const char* reviewSyncFileName = "review-sync-v1.cvsync";
    static constexpr const char* sessionExtension = "cvenc";
    static constexpr const char* reviewExtension = "cvreview";

    // The identity in the owner file, or none when there is no owner file. A
    // file that exists but cannot be read, opened or decoded fails the call.
    std::optional<QString> localOwnerAccountID() const;

    // Records `identity` as owner unless an owner is stored: the same identity
    // writes nothing, another one fails with fileWriteNoPermission. An
    // identity that is empty, longer than 139 characters (the scope word, "_"
    // and a 128-character user ID) or holds anything but ASCII letters,
    // digits, "-" and "_" fails with fileWriteInvalidFileName before anything
    // is read.
    void claimLocalOwner(const QString& identity) const;

    // Whether this computer holds data from before owner records: any session
    // or review file (unopened), else a coaching policy in `coachingPolicy`
    // with a revision above 0, else a focus stored in `progressFocus`.
    bool hasLegacyAccountData(const CoachingPolicyStore& coachingPolicy, const ProgressFocusStore& progressFocus) const;

    // Removes every session and review file in listing order, stopping at the
    // first failure, and the staged copies of killed saves. The owner and
    // sync-state files stay unless they no longer open under the master key
    // (sealed under a key that is gone, or damaged): kept, they would bar
    // the way to saving for good. The folders holding the files of a lost
    // key go too (see LostKeyFolders): they are this computer's transcripts
    // and reviews as much as the rest. The key and other sub-folders stay.
    void deleteAll() const;

    // The folders holding the files of a lost master key whose notice the
    // user has not dismissed yet, in name order.
    static std::vector<std::filesystem::path> unacknowledgedLostKeyFolders();
    // The user dismissed the notice naming `folders`.
    static void acknowledgeLostKeyFolders(const std::vector<std::filesystem::path>& folders);

    // Removes the staged copies that saves killed between writing and
    // renaming left in the scope folder: each is a whole sealed session or
    // review, which nothing else would ever remove. One that cannot be
    // removed is logged and left for the next sweep. Runs where the store's
    // writes run, never beside one.
    static void removeStagingLeftovers();

    // Wipes the previous owner's data and makes `newOwner` the owner. The
    // stored owner must equal `expectedOwner` (both none, or equal text), else
    // fileWriteUnknown before anything is removed.
    void clearForAccountSwitch(const std::optional<QString>& expectedOwner, const QString& newOwner) const;

    // Wipes the data and the owner file if and only if `ownerIdentity` owns
    // it; false (nothing removed) otherwise.
    bool deleteClosedAccount(const QString& ownerIdentity) const;

    // ---- Session and review files (SecureSessionStoreFiles.cpp).
    //
    // One file per workday session ("<UUID>.cvenc") and per review
    // ("<UUID>.cvreview"). Lists are newest first (sessions by finishedAt,
    // reviews by reviewedAt), stable for equal dates, and skip damaged files
    // (unreadable, failing authentication, not decoding, or holding a record
    // whose id is not the one its name gives), leaving them in place; single
    // reads fail on such a file, a misnamed record with the CryptoError
    // (authenticationFailure) of a file that fails authentication. A list
    // fails, rather than coming back empty, when the keychain cannot give the
    // key (locked, unreachable): the files are then not damaged, only out of
    // reach.
    //
    // The session operations that read or save first purge sessions whose
    // finishedAt is earlier than 7 local calendar days before now. The purge
    // is best-effort: a file it cannot remove is recorded as the diagnostic
    // event "session_purge_failed" and left for the next purge, so one stuck
    // file never stops checkpoints or recovery.

    void save(const PersistedWorkdaySession& session) const;
    std::optional<PersistedWorkdaySession> mostRecent() const;
    std::vector<PersistedWorkdaySession> allSessions() const;
    std::optional<PersistedWorkdaySession> session(const Platform::Uuid& id) const;
    // The newest session still capturing or selecting turns.
    std::optional<PersistedWorkdaySession> mostRecentRecoverable() const;
    void deleteSession(const PersistedWorkdaySession& session) const;
    void deleteSession(const Platform::Uuid& id) const;
    // Removes the sessions that started and the reviews whose workday started
    // on the local calendar day of now; unreadable files stay. No purge.
    void deleteToday() const;
    void saveReview(const ReviewArchive& archive) const;
    // Seals `archive` as saveReview() does but leaves the write to `batch`:
    // the file is replaced when the batch commits, together with the others
    // (see Platform::AtomicFileBatch). The key is that of the operation
    // running on this thread.
    void saveReview(const ReviewArchive& archive, Platform::AtomicFileBatch& batch) const;
    std::vector<ReviewArchive> allReviews() const;
    std::optional<ReviewArchive> review(const Platform::Uuid& id) const;
    void deleteReview(const Platform::Uuid& id) const;

    // ---- Import of a finished cloud review (SecureSessionStoreImport.cpp).

    ReviewArchive importBackendReview(const BackendCoachingResult& result, const BackendReviewImportContext& context,
        const BackendEnvironment& environment, const QString& provider, bool localOnly, const QString& modelLabel,
        Platform::json::Date completedAt, std::optional<std::int64_t> analyzedSegmentCount) const;

    // ---- Review-sync state (SecureSessionStoreReviewSync.cpp).
    // Kept only for the account that owns the local data.

    // Who is signed in, as the owner rule reads it from the account model,
    // read on the GUI thread before the work goes to another.
    struct SignedInAccount {
        std::optional<QString> localOwnerIdentity;
        std::optional<QString> accountID;

        static SignedInAccount of(const BackendAccount& account);
    };

    // The state in "review-sync-v1.cvsync", or a fresh one (nothing written)
    // when there is no file. Fails with fileReadNoPermission when the owner
    // rule does not hold for `account` or the file holds another account's
    // state.
    ReviewSyncLocalState loadReviewSyncState(const QString& accountID, const SignedInAccount& account) const;
    // Replaces the file atomically; fileWriteNoPermission when the owner rule
    // does not hold for the state's account.
    void saveReviewSyncState(const ReviewSyncLocalState& state, const SignedInAccount& account) const;

    // True only when the current owner identity is known and equals the
    // stored owner, and the signed-in account ID is known and equals the
    // non-empty requested one; exact text comparisons.
    static bool syncOwnerMatches(const std::optional<QString>& storedOwner, const std::optional<QString>& currentOwner,
        const std::optional<QString>& currentAccountID, const QString& requestedAccountID);

    // ---- Shared mechanics of all sealed files (sessions, reviews, sync state).

    // The scope folder, created with intermediate folders if missing.
    static std::filesystem::path directory();

    // The master key: the keychain item (scope service, "master-key-v1"); when
    // the keychain knows for certain that it is absent, 32 fresh random bytes
    // are added as the item. Creation happens under a lock file in the scope
    // folder and re-reads the item first, so concurrent first uses (threads or
    // processes) all end with the one key; an existing item is never replaced.
    // Sealed files prove a key existed. While the keychain may hide items (a
    // locked collection some providers leave out of searches) no key is made
    // over them, and KeychainError(interactionNotAllowed) says so. With
    // nothing hidden their key is gone for good and they can never be opened
    // again: they are moved, untouched, into a new folder on their file
    // system ("Corvale-Production-lost-key-<local date and time>", 0700; see
    // LostKeyFolders), the set-aside handler is told, and a new key is made.
    // A move that fails throws SetAsideError and makes no key: the next call
    // moves what is left. Looks the item up on every call.
    Platform::crypto::SymmetricKey encryptionKey() const;

    // Whether local saving works now: the keychain gets ready to keep the
    // master key (creating or unlocking the desktop's default keyring, which
    // asks the user and blocks until the answer), then the key is fetched,
    // or minted when certainly absent. Throws the KeychainError that makes
    // sealing and opening impossible, or what encryptionKey() throws.
    void prepareEncryptionKey() const;

    // One operation of the store on this thread, for as long as the object
    // lives: the first file sealed or opened in it looks the master key up
    // (a desktop keychain takes ~2 ms per lookup) and the rest of the
    // operation reuses that key; the key is wiped when the outermost scope
    // ends, so a key replaced from outside is seen by the next operation.
    // Scopes nest: an inner one (an operation calling another) joins the
    // outer. Every public operation opens one.
    class OperationScope {
    public:
        explicit OperationScope(const SecureSessionStore& store);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        friend class SecureSessionStore;
        const SecureSessionStore& store_;
        std::optional<Platform::crypto::SymmetricKey> key_;
        bool outermost_ = false;
    };

    // The key of the operation running on this thread, looked up at its first
    // use (a failed lookup is tried again at the next); outside any operation
    // a fresh lookup. Throws what encryptionKey() throws.
    Platform::crypto::SymmetricKey operationKey() const;

    // "<UPPER-CASE UUID>.<extension>".
    static std::string fileName(const Platform::Uuid& id, const std::string& extension);

    // Encodes, seals under the operation's key with a fresh nonce and
    // atomically replaces the file `name` in the scope folder. Any failure
    // leaves the old file as it was.
    void writeSealed(const std::string& name, const Platform::json::Json& record) const;
    // The same, with the write left to `batch`.
    void writeSealed(
        const std::string& name, const Platform::json::Json& record, Platform::AtomicFileBatch& batch) const;

    // The JSON sealed in `name`, or none when no such file exists. Every read,
    // open or parse failure is passed on; a damaged file is never removed.
    std::optional<Platform::json::Json> readSealed(const std::string& name) const;

    // The folder's immediate entries in listing order, hidden ones included:
    // one walk of the folder.
    static std::vector<std::filesystem::path> folderEntries();

    // Those of `entries` whose extension is exactly `extension` (no dot,
    // case-sensitive), in their order.
    static std::vector<std::filesystem::path> withExtension(
        const std::vector<std::filesystem::path>& entries, const std::string& extension);

    // withExtension(folderEntries(), extension).
    static std::vector<std::filesystem::path> entriesWithExtension(const std::string& extension);

    // The JSON sealed in the listed file `path`, or none when that file is
    // damaged: unreadable, not a combined form, failing authentication (a
    // damaged file or one sealed under another key) or not JSON. Throws when
    // the operation's key cannot be had, or when opening fails for a reason
    // that no file could help (a key of an unusable size, the cipher library
    // failing, memory): that says nothing about this file, and skipping every
    // file would show the user an empty list instead of the failure.
    std::optional<Platform::json::Json> openListedFile(const std::filesystem::path& path) const;

    template <typename Record> struct Listed {
        std::filesystem::path path;
        Record record;
    };

    // Every file of `paths` that opens and decodes, in their order. `decode`
    // maps the JSON, and the file's path when it takes a second argument, to
    // a Record and throws on failure. A damaged file (see openListedFile) or
    // one that does not decode is skipped and left untouched; what
    // openListedFile throws fails the listing. One key lookup for the whole
    // listing.
    template <typename Record, typename Decode>
    std::vector<Listed<Record>> openListed(const std::vector<std::filesystem::path>& paths, Decode decode) const
    {
        const OperationScope operation(*this);
        std::vector<Listed<Record>> result;
        for (const auto& path : paths) {
            auto json = openListedFile(path);
            if (!json) {
                continue;
            }
            try {
                if constexpr (std::is_invocable_v<Decode&, const Platform::json::Json&, const std::filesystem::path&>) {
                    result.push_back({ path, decode(*json, path) });
                } else {
                    result.push_back({ path, decode(*json) });
                }
            } catch (const std::exception&) {
                skippedDamagedFile(path);
            }
        }
        return result;
    }

    // openListed over the folder's files with `extension`.
    template <typename Record, typename Decode>
    std::vector<Listed<Record>> listSealed(const std::string& extension, Decode decode) const
    {
        return openListed<Record>(entriesWithExtension(extension), decode);
    }

    // Notes in the log that the listed file `path` was skipped; call it in the
    // handler of the error that made it so.
    static void skippedDamagedFile(const std::filesystem::path& path);

    // Removes the file `name` from the scope folder when it exists.
    static void removeIfExists(const std::string& name);

    // Whether any session, review, owner or sync-state file is in the folder.
    static bool holdsSealedFiles();

private:
    // Moves every session, review, owner and sync-state file into a new
    // lost-key folder and tells the set-aside handler; throws SetAsideError.
    void setAsideSealedFiles() const;
    // Removes the file `name` when it exists and does not open under the
    // operation's key; keeps it while the key cannot be had.
    void removeIfSealedUnderAnotherKey(const std::string& name) const;

    // The key was had: the key-regained handler is told when the last
    // lookup before this one failed.
    void keyFound() const;
    // Calls `lookup`; a KeychainError it throws is noted and passed on.
    template <typename Lookup> auto noteKeychainFailure(Lookup lookup) const;

    std::shared_ptr<Platform::keychain::SecretStore> keychain_;
    LocalTime localTime_;
    SetAsideHandler sealedFilesSetAside_;
    KeyRegainedHandler keyRegained_;
    // Whether the last lookup of the master key failed for the keychain;
    // shared with copies of the store, which look up the same key.
    std::shared_ptr<std::atomic<bool>> keyLookupFailed_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace Corvale

#pragma once

#include "Corvale/backend/BackendSyncEvent.h"
#include "Corvale/model/IssueType.h"
#include "Corvale/model/ReviewArchive.h"
#include "Corvale/model/ReviewSyncMutation.h"
#include "Corvale/storage/SecureSessionStore.h"
#include "Platform/Uuid.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace Corvale {

// The local reviews one page of the sync feed creates, deletes and edits,
// as one piece of storage work: read and changed in the order of the page's
// events, with nothing else the store does falling in between, and those it
// changed written together at the end (Platform::AtomicFileBatch: each file
// whole or not at all, the folder flushed once). Made and used on the
// storage executor within that one piece of work.
class ReviewSyncPageStorage {
public:
    // What an edit from the feed did to its local review.
    struct EditOutcome {
        bool applied = false;
        // The type of the issue the edit names.
        std::optional<IssueType> issueType;
    };

    // `queued`, when given, is the stored queue of changes; otherwise it is
    // read from the sync state of `accountID` at the first edit that needs
    // it.
    ReviewSyncPageStorage(const SecureSessionStore& store, std::optional<std::vector<ReviewSyncMutation>> queued,
        QString accountID, SecureSessionStore::SignedInAccount account);

    // A "create": keeps `archive` as a local review unless one with its id
    // is here.
    void keepLocalCopy(const ReviewArchive& archive);
    // A "delete": removes the local review, if any, at once.
    void remove(const Platform::Uuid& reviewID);
    // Any other kind: changes the local review, unless there is none or a
    // change queued here wins (ReviewSyncFeedEdit). Throws what
    // ReviewSyncFeedEdit::change() throws.
    EditOutcome edit(const BackendSyncEvent& event);

    // Writes every review changed above; on failure some may be written
    // and the rest not.
    void commit();

private:
    // The review as this page has left it so far.
    std::optional<ReviewArchive> review(const Platform::Uuid& id) const;
    const std::vector<ReviewSyncMutation>& queued();

    const SecureSessionStore& store_;
    const SecureSessionStore::OperationScope operation_;
    std::optional<std::vector<ReviewSyncMutation>> queued_;
    QString accountID_;
    SecureSessionStore::SignedInAccount account_;
    std::map<Platform::Uuid, ReviewArchive> changed_;
};

} // namespace Corvale

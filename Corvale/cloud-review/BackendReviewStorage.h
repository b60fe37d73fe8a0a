#pragma once

#include "Corvale/cloud-review/BackendReviewJournal.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace Corvale {

// Where the cloud review keeps each account's journal. The workflow reaches
// the journal only through this, so tests can hold or fail a save. Tasks are
// awaited on the GUI thread; implementations do their blocking work
// elsewhere. Every failure of the journal's key, reading or writing is
// BackendWorkflowError::storage.
class BackendReviewStorage {
public:
    virtual ~BackendReviewStorage() = default;

    // The account's journal, or a fresh one when it has none.
    virtual QCoro::Task<BackendReviewJournal> load(QString userID) = 0;
    // Replaces the account's journal with `journal`.
    virtual QCoro::Task<> save(BackendReviewJournal journal, QString userID) = 0;
};

} // namespace Corvale

#pragma once

#include "Corvale/model/SpeechTurn.h"
#include "Corvale/shell/TimeOfDayFormatter.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

namespace Corvale {

// The live transcript's turns as rows, one per turn, identified by the
// turn's id. The coordinator hands out a fresh list on every read while
// partial results arrive several times a second, so each new list is compared
// with the last by id: turns appended at the end become inserted rows, a turn
// whose id stayed but whose text or start changed becomes a changed row, and
// only anything else (a start-over, a restored session, a split) resets the
// rows. GUI thread only.
class TranscriptTurnListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // "第 3 段 · 14:05:31".
        headerRole = Qt::UserRole + 1,
        // The turn's id as its upper-case string.
        idRole,
        // Whether a divider goes under the row: under all but the last.
        dividerRole,
    };

    // The display role is the turn's text as it is.
    explicit TranscriptTurnListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setTurns(std::vector<SpeechTurn> turns);
    const std::vector<SpeechTurn>& turns() const noexcept { return turns_; }
    std::optional<Platform::Uuid> lastTurnID() const;

    QString header(int row) const;

private:
    // The same turns, by id, in the same order, at the start of `turns`.
    bool extends(const std::vector<SpeechTurn>& turns) const;
    void replaceExisting(std::vector<SpeechTurn> turns);

    std::vector<SpeechTurn> turns_;
    TimeOfDayFormatter formatter_;
};

} // namespace Corvale

/*
 * Backs the transcript list with a vector of turns that setTurns replaces whole, and turns each
 * replacement into the narrowest model signals it can. When the old IDs are not a prefix of the
 * new list it resets; otherwise it announces inserted rows and changed rows. The header, ID and
 * divider roles are computed on demand from the row and the stored turn, and the header's time
 * comes from the model's own formatter.
 */
#include "Corvale/shell/TranscriptTurnListModel.h"

#include "Corvale/shell/TranscriptTimeline.h"

#include <algorithm>

namespace Corvale {

TranscriptTurnListModel::TranscriptTurnListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int TranscriptTurnListModel::rowCount(const QModelIndex& parent) const
{
    // As a flat list, any valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(turns_.size());
}

QVariant TranscriptTurnListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes from another model or outside the rows before the vector is indexed.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const int row = index.row();
    const SpeechTurn& turn = turns_[static_cast<std::size_t>(row)];
    switch (role) {
    case Qt::DisplayRole:
        return turn.text;
    case headerRole:
        return header(row);
    case idRole:
        return QString::fromStdString(turn.id.uuidString());
    case dividerRole:
        // The divider depends on the row count, which is why an insertion re-announces the former
        // last row.
        return TranscriptTimeline::showsDivider(row, rowCount());
    default:
        return {};
    }
}

QHash<int, QByteArray> TranscriptTurnListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(headerRole, "header");
    names.insert(idRole, "turnID");
    names.insert(dividerRole, "showsDivider");
    return names;
}

QString TranscriptTurnListModel::header(int row) const
{
    // The row is zero-based and must be in range, because it is not checked here. Row 2 reads "第 3
    // 段".
    return TranscriptTimeline::rowHeader(row + 1, turns_[static_cast<std::size_t>(row)].startedAt, formatter_);
}

std::optional<Platform::Uuid> TranscriptTurnListModel::lastTurnID() const
{
    if (turns_.empty()) {
        return std::nullopt;
    }
    return turns_.back().id;
}

void TranscriptTurnListModel::setTurns(std::vector<SpeechTurn> turns)
{
    // A shorter list, reordered IDs or a replaced turn all fail the prefix test and reset every
    // row.
    if (!extends(turns)) {
        beginResetModel();
        turns_ = std::move(turns);
        endResetModel();
        return;
    }
    replaceExisting(std::move(turns));
}

bool TranscriptTurnListModel::extends(const std::vector<SpeechTurn>& turns) const
{
    // Besides ruling out removals, this keeps std::equal from reading past the end of `turns`.
    if (turns.size() < turns_.size()) {
        return false;
    }
    // A list with the same IDs and the same length also passes, and then nothing is inserted. An
    // empty current list is extended by any list.
    return std::equal(turns_.begin(), turns_.end(), turns.begin(),
        [](const SpeechTurn& before, const SpeechTurn& now) { return before.id == now.id; });
}

// The rows already shown keep their place; only what differs is announced.
void TranscriptTurnListModel::replaceExisting(std::vector<SpeechTurn> turns)
{
    const int shown = rowCount();
    const int total = static_cast<int>(turns.size());
    std::vector<int> changed;
    // Compared before the move, because turns_ is replaced below. Only text and start time are
    // compared, so a change in any other field is not announced.
    for (int row = 0; row < shown; ++row) {
        const SpeechTurn& before = turns_[static_cast<std::size_t>(row)];
        const SpeechTurn& now = turns[static_cast<std::size_t>(row)];
        if (before.text != now.text || before.startedAt != now.startedAt) {
            changed.push_back(row);
        }
    }
    if (total > shown) {
        // With 3 rows shown and 5 turns, rows 3 to 4 are inserted.
        beginInsertRows(QModelIndex(), shown, total - 1);
        turns_ = std::move(turns);
        endInsertRows();
        if (shown > 0) {
            // The former last row gains its divider.
            const QModelIndex former = index(shown - 1);
            Q_EMIT dataChanged(former, former, { dividerRole });
        }
    } else {
        // The same count means no structural change; only the differing rows are announced below.
        turns_ = std::move(turns);
    }
    for (const int row : changed) {
        const QModelIndex at = index(row);
        // The header is announced too, because it includes the turn's start time.
        Q_EMIT dataChanged(at, at, { Qt::DisplayRole, headerRole });
    }
}

} // namespace Corvale

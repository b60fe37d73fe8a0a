/*
 * Fixtures shared by the list tests. They provide Row items with an id and text, RowLabel widgets
 * that show a row's text and count how many are made, builders for vectors of rows, and
 * SelectionStore, an ID-set binding that counts its writes.
 */
#pragma once

#include "FastList/FastList.h"

#include <QLabel>
#include <QString>

#include <vector>

namespace fastlist_tests {

struct Row {
    int id = 0;
    QString text;
};

// A row widget showing the item's text, counting how many were made.
class RowLabel final : public QLabel {
public:
    RowLabel() { ++made; }
    void bind(const Row& row) { setText(row.text); }

    // The count is shared by every test, so a test that checks it resets it first.
    inline static int made = 0;
};

inline std::vector<Row> rows(const std::vector<int>& ids, const QString& prefix = QStringLiteral("row"))
{
    std::vector<Row> result;
    for (int id : ids) {
        // For example, rows({1, 3}) gives ids 1 and 3 with texts "row1" and "row3".
        result.push_back({ id, prefix + QString::number(id) });
    }
    return result;
}

inline std::vector<Row> rowsUpTo(int count, const QString& prefix = QStringLiteral("row"))
{
    std::vector<int> ids;
    // Ids run from 0 to count − 1. A count of 0 or less gives no rows.
    for (int id = 0; id < count; ++id) {
        ids.push_back(id);
    }
    return rows(ids, prefix);
}

using List = fastlist::FastList<Row>;
using IDSet = List::IDSet;

// The selection the list binds to, counting what the list writes.
struct SelectionStore {
    IDSet value;
    int writes = 0;

    fastlist::Binding<IDSet> binding()
    {
        return fastlist::Binding<IDSet>([this] { return value; },
            [this](const IDSet& ids) {
                value = ids;
                // Counts every write from the list, even one that stores the same set again.
                ++writes;
            });
    }
};

inline fastlist::RowContent<Row> labels()
{
    return fastlist::RowContent<Row>::of<RowLabel>();
}

} // namespace fastlist_tests

#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace fastlist {

// A table cell holding one row widget of the caller's, which it keeps as the
// cell is reused for other rows.
class HostingCellView final : public QWidget {
    Q_OBJECT

public:
    // The reuse identifier of the list's cells.
    static inline const QString fastListCell = QStringLiteral("FastListHostingCell");

    // A cell without a row widget, named `identifier`.
    explicit HostingCellView(const QString& identifier, QWidget* parent = nullptr);

    // The row widget, or null before the first host().
    QWidget* hosting() const { return hosting_; }

    // Makes `row` the cell's row widget, filling the cell; a previous one is
    // deleted.
    void host(std::unique_ptr<QWidget> row);

private:
    QWidget* hosting_ = nullptr;
};

} // namespace fastlist

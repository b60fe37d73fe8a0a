#pragma once

#include <QAccessibleWidget>

#include <map>

namespace Corvale {

class ReviewTileField;

// What assistive technology reads of the tile field: a list with one item
// per tile, named by its state in the running stage's words. The tiles are
// painted, not widgets, so their items are made here on demand and live as
// long as the list's interface.
class ReviewTileFieldAccessible final : public QAccessibleWidget {
public:
    explicit ReviewTileFieldAccessible(ReviewTileField* field);
    ~ReviewTileFieldAccessible() override;

    // Lets Qt find this interface for every tile field; once per process.
    static void install();

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;

    ReviewTileField* field() const;

private:
    mutable std::map<int, QAccessible::Id> tiles_;
};

} // namespace Corvale

/*
 * Shows the painted tiles of a ReviewTileField to assistive technology as a list whose items are
 * made lazily. The factory, installed once, gives each tile field a ReviewTileFieldAccessible.
 * That interface reports one child per tile, makes a ReviewTileAccessible the first time an index
 * is asked for, registers it with Qt and keeps its id so later calls return the same item. Each
 * item holds only its parent and index and asks the field for name, bounds and visibility at every
 * read. So it follows the current list, and it turns invalid once the list shrinks to its index or
 * below. Every registered item is deleted with the list's interface.
 */
#include "Corvale/ui/review/ReviewTileFieldAccessible.h"

#include "Corvale/ui/review/ReviewTileField.h"

#include <QPointer>

namespace Corvale {

namespace {

// One painted tile: its name and place come from the field at each read, so
// it follows the field's list; past the list's end it is no longer valid.
class ReviewTileAccessible final : public QAccessibleInterface {
public:
    ReviewTileAccessible(ReviewTileFieldAccessible* list, int index)
        : list_(list)
        , index_(index)
    {
    }

    // Valid only while the field exists and the index lies inside its current tile count. With 30
    // tiles, index 30 is invalid even though its item stays registered.
    bool isValid() const override
    {
        const ReviewTileField* field = list_ != nullptr ? list_->field() : nullptr;
        return field != nullptr && index_ < field->tileCount();
    }
    // Tiles are painted, not objects, so there is no object to report. The window and parent come
    // from the list's interface.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return list_ != nullptr ? list_->window() : nullptr; }
    QAccessibleInterface* parent() const override { return list_; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        // Only the name is given; every other text kind, and any read of an invalid tile, is
        // empty.
        if (kind != QAccessible::Name || !isValid()) {
            return {};
        }
        return list_->field()->tileAccessibleName(index_);
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        if (!isValid()) {
            return {};
        }
        const ReviewTileField* field = list_->field();
        // tileBounds is in widget coordinates and assistive technology wants screen ones, so the
        // aligned square's corner is mapped to global and its size is kept.
        const QRect square = field->tileBounds(index_).toAlignedRect();
        return QRect(field->mapToGlobal(square.topLeft()), square.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (isValid()) {
            const ReviewTileField* field = list_->field();
            // Any tile of a hidden field, and any tile lying outside the field's window, is marked
            // both invisible and offscreen.
            state.invisible = !field->isVisible() || !ReviewTileField::window().intersects(field->tileBounds(index_));
            state.offscreen = state.invisible;
        }
        return state;
    }
    QList<std::pair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation = QAccessible::AllRelations) const override
    {
        return {};
    }

    int index() const { return index_; }

private:
    ReviewTileFieldAccessible* list_;
    int index_;
};

QAccessibleInterface* makeTileFieldAccessible(const QString& key, QObject* object)
{
    // Qt asks with each object's class name; only a tile field gets an interface here, and any
    // other key returns nullptr so the object is left to other factories.
    if (key == QLatin1String(ReviewTileField::staticMetaObject.className())) {
        return new ReviewTileFieldAccessible(static_cast<ReviewTileField*>(object));
    }
    return nullptr;
}

} // namespace

ReviewTileFieldAccessible::ReviewTileFieldAccessible(ReviewTileField* field)
    : QAccessibleWidget(field, QAccessible::List)
{
}

ReviewTileFieldAccessible::~ReviewTileFieldAccessible()
{
    for (const auto& [index, id] : tiles_) {
        QAccessible::deleteAccessibleInterface(id);
    }
}

void ReviewTileFieldAccessible::install()
{
    // The function-local static runs the lambda once, so repeated calls never install the factory
    // twice.
    static const bool installed = [] {
        QAccessible::installFactory(makeTileFieldAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

ReviewTileField* ReviewTileFieldAccessible::field() const
{
    return static_cast<ReviewTileField*>(widget());
}

int ReviewTileFieldAccessible::childCount() const
{
    return static_cast<int>(field()->tileCount());
}

QAccessibleInterface* ReviewTileFieldAccessible::child(int index) const
{
    if (index < 0 || index >= childCount()) {
        return nullptr;
    }
    // Items are kept by index, so if the list shrinks and grows again, the same item serves that
    // index.
    const auto found = tiles_.find(index);
    if (found != tiles_.end()) {
        return QAccessible::accessibleInterface(found->second);
    }
    // The const_cast is needed because child is const while the item keeps a non-const parent.
    auto* tile = new ReviewTileAccessible(const_cast<ReviewTileFieldAccessible*>(this), index);
    tiles_.emplace(index, QAccessible::registerAccessibleInterface(tile));
    return tile;
}

int ReviewTileFieldAccessible::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* tile = dynamic_cast<const ReviewTileAccessible*>(child);
    // Items of another list, interfaces that are not tiles, and tiles past the list's end all give
    // -1.
    if (tile == nullptr || tile->parent() != this || !tile->isValid()) {
        return -1;
    }
    return tile->index();
}

QAccessibleInterface* ReviewTileFieldAccessible::childAt(int x, int y) const
{
    const QPointF point = field()->mapFromGlobal(QPoint(x, y));
    // Only a point inside the window can hit a tile, since tiles outside it still have bounds
    // there; the loop then returns the first tile whose square holds the point.
    if (!ReviewTileField::window().contains(point)) {
        return nullptr;
    }
    for (int index = 0; index < childCount(); ++index) {
        if (field()->tileBounds(index).contains(point)) {
            return child(index);
        }
    }
    return nullptr;
}

} // namespace Corvale

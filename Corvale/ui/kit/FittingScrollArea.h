#pragma once

#include <QScrollArea>

namespace Corvale {

// A scroll area that asks for its content's whole height and takes less
// only when the space above what follows it runs out, scrolling then. What
// a layout puts under it (a page's buttons) stays right below the content
// and in view at any window height, instead of being pushed below the fold.
class FittingScrollArea final : public QScrollArea {
    Q_OBJECT

public:
    explicit FittingScrollArea(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
};

} // namespace Corvale

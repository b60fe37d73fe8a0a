#pragma once

#include <QObject>
#include <QPointer>

class QScrollArea;

namespace Corvale {

// Keeps a scroll area's content at one width whether its vertical bar shows
// or not: the content's layout keeps the bar's gutter free on the right
// while the bar is hidden and `clearance` between itself and the bar
// always. Without it, content that grows past the viewport (a live line
// coming and going) makes the bar appear and the whole page move sideways
// and rewrap. The content's layout owns no right margin of its own then.
class ScrollGutter final : public QObject {
    Q_OBJECT

public:
    ScrollGutter(QScrollArea& area, int clearance);

    // The right margin the content keeps now.
    int contentRightMargin() const;

    // The width right of the content, bar and clearance together: what
    // content outside the area keeps free to line up with the content in it.
    static int reservedWidth(const QScrollArea& area, int clearance);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QScrollArea> area_;
    int clearance_ = 0;
};

} // namespace Corvale

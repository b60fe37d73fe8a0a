#pragma once

#include <QTextEdit>

class QPropertyAnimation;

namespace Corvale {

class TranscriptTurnListModel;

// The live transcript's turns: for each turn "第 n 段 · time" over the
// turn's text, a divider under every turn but the last. It renders what the
// model announces — appended rows are added at the end, a changed row is
// rewritten in place, only a reset rebuilds — into one read-only text
// document, so partial results arriving several times a second touch a
// single row however long the day grows, lines are laid out only as far as
// they are needed, and the text can be selected across rows and copied. It
// takes the height its card gives it, never less than one turn of two lines
// and never more for more rows, and scrolls only when told to.
class TranscriptTurnListView final : public QTextEdit {
    Q_OBJECT

public:
    static constexpr int rowSpacing = 10;
    static constexpr int headerSpacing = 3;

    explicit TranscriptTurnListView(TranscriptTurnListModel& model, QWidget* parent = nullptr);

    // Room for the newest turn, its header and two lines of its text.
    int minimumRegionHeight() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Brings the end of the list to the bottom edge of the region, at once or
    // with a 0.18 s ease-out.
    void scrollToEnd(bool animated);
    bool isScrolledToEnd() const;
    // The list was last scrolled to its end and keeps it in view as it is
    // laid out again, until the user scrolls or a row changes.
    bool keepsEnd() const { return keepsEnd_; }
    QPropertyAnimation* scrollAnimation() const { return scrollAnimation_; }

    // What the document shows for row `row`.
    int rowCount() const;
    QString rowHeader(int row) const;
    QString rowText(int row) const;
    bool rowHasDivider(int row) const;
    // Where row `row` (its header and text) lies, in the viewport's
    // coordinates as scrolled now.
    QRect rowRect(int row) const;

Q_SIGNALS:
    // The list scrolled itself to its end: what holds the list brings that
    // end into view too.
    void endBroughtIntoView();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void appendRows(int first, int last);
    void rewriteRows(int first, int last);
    void insertRow(QTextCursor& cursor, int row, bool first);
    void insertDivider(QTextCursor& cursor);

    TranscriptTurnListModel& model_;
    QPropertyAnimation* scrollAnimation_ = nullptr;
    // The list was last scrolled to its end and nothing has changed since
    // but the layout: the end stays in view while the region is laid out.
    bool keepsEnd_ = false;
};

} // namespace Corvale

#pragma once

#include <QTextEdit>

namespace Corvale {

// A block of plain text that wraps to whatever width its layout gives it
// and asks for the whole height that needs (height for width), so nothing
// is cut or elided; with extra space between its lines. Without a scroll
// bar of its own: the wheel scrolls whatever it sits in. Selectable only
// when made so; a selectable block also breaks a long word (an address)
// anywhere rather than grow wider than its place.
class LegalTextBlock final : public QTextEdit {
    Q_OBJECT

public:
    LegalTextBlock(const QString& text, qreal lineSpacing, bool selectable, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the text, keeping the line spacing.
    void setText(const QString& text);
    void setTextColor(const QColor& color);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyLineSpacing();

    qreal lineSpacing_;
};

} // namespace Corvale

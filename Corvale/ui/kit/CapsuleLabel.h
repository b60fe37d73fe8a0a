#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace Corvale {

// A short text on a capsule: the text in `textColor`, the capsule filled
// with `fill`, `horizontalPadding` and `verticalPadding` around the text.
// The text is drawn as it is, never as rich text; an empty text still
// draws a small capsule of one line's height.
class CapsuleLabel final : public QWidget {
    Q_OBJECT

public:
    CapsuleLabel(int horizontalPadding, int verticalPadding, QWidget* parent = nullptr);

    void setContent(const QString& text, const QColor& textColor, const QColor& fill);

    QString text() const { return text_; }
    QColor textColor() const { return textColor_; }
    QColor fill() const { return fill_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int horizontalPadding_;
    int verticalPadding_;
    QString text_;
    QColor textColor_;
    QColor fill_;
};

} // namespace Corvale

#pragma once

#include <QLabel>

namespace Corvale {

// Plain text wrapped onto as many lines as it needs, with `extraSpacing`
// pixels between its lines beyond the font's own; leading-aligned. It is a
// plain-text QLabel for everything but its layout and drawing.
class LineSpacedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit LineSpacedLabel(int extraSpacing, QWidget* parent = nullptr);

    int extraSpacing() const noexcept { return extraSpacing_; }
    // The lines the text takes at `width`.
    int lineCount(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out at `width`; the lines' tops include the spacing.
    struct Layout;
    Layout layOut(int width) const;

    int extraSpacing_;
};

} // namespace Corvale

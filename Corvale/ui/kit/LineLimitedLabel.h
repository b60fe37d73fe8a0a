#pragma once

#include <QLabel>

namespace Corvale {

// Plain text wrapped onto at most `maximumLines` lines at the label's width;
// a longer text ends with an ellipsis on the last line. The whole text is
// kept (fullText()) and laid out again at every width.
class LineLimitedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit LineLimitedLabel(int maximumLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const noexcept { return fullText_; }
    // Whether the text shown is cut.
    bool isElided() const noexcept { return elided_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The text as shown at `width`, its lines and whether it was cut.
    struct Fitted {
        QString text;
        int lines = 0;
        bool elided = false;
    };
    Fitted fit(int width) const;
    void relayout();

    int maximumLines_;
    QString fullText_;
    bool elided_ = false;
};

} // namespace Corvale

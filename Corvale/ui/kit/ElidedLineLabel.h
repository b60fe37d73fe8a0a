#pragma once

#include <QLabel>

namespace Corvale {

// A label that shows its text, as it is, on one line, cut at the end with an
// ellipsis where it does not fit; line breaks in the text show as spaces. It
// takes whatever width its layout gives it and asks for none.
class ElidedLineLabel final : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLineLabel(QWidget* parent = nullptr);

    // The whole text; text() is what shows.
    const QString& fullText() const { return fullText_; }
    void setFullText(const QString& text);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString fullText_;
};

} // namespace Corvale

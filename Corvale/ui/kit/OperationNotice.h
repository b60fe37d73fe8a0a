#pragma once

#include <QWidget>

class QLabel;

namespace Corvale {

// The banner that reports an operation's outcome: a failure in red after a
// warning sign, anything else in grey after a check mark, on a rounded tint
// of the same colour, as wide as its container. A long message wraps, its
// lines 4 points apart, the sign staying at the top of the first line. The
// message is shown as given, as plain text, and is also the banner's
// tooltip. It has no actions.
class OperationNotice final : public QWidget {
    Q_OBJECT

public:
    explicit OperationNotice(QWidget* parent = nullptr);
    OperationNotice(const QString& message, bool isError, QWidget* parent = nullptr);

    void setNotice(const QString& message, bool isError);

    const QString& message() const noexcept { return message_; }
    bool isError() const noexcept { return isError_; }
    // The symbol drawn before the message: "exclamationmark.triangle.fill"
    // or "checkmark.circle.fill".
    QString symbolName() const;
    QLabel* textLabel() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor foreground() const;
    void render();

    QString message_;
    bool isError_ = false;
    QLabel* symbol_ = nullptr;
    QLabel* text_ = nullptr;
};

} // namespace Corvale

#pragma once

#include <QWidget>

namespace Corvale {

// The rounded card the account page draws its sign-in form and account
// summary on: a faint fill of the text colour, corner radius 16, 22 px of
// padding on every side (the layout set on it keeps those margins).
class CardFrame : public QWidget {
    Q_OBJECT

public:
    explicit CardFrame(QWidget* parent = nullptr);

    static constexpr int padding = 22;
    static constexpr qreal cornerRadius = 16;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Corvale

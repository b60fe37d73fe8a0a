#pragma once

#include <QWidget>

namespace Corvale {

// What the window shows while the saved sign-in is being confirmed: a busy
// indicator and "正在确认登录状态…", centred in all the space it gets.
class SignInCheckView final : public QWidget {
    Q_OBJECT

public:
    explicit SignInCheckView(QWidget* parent = nullptr);
};

} // namespace Corvale

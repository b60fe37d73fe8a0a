#pragma once

#include <QWidget>

namespace Corvale {

// The line above the page while the review model runs on the staging
// service: "测试模式 · 复盘、收藏和进步单独保存" with its symbol, small and
// orange, across the full width.
class TestModeBanner final : public QWidget {
    Q_OBJECT

public:
    explicit TestModeBanner(QWidget* parent = nullptr);
};

} // namespace Corvale

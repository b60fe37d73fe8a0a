#pragma once

#include "Corvale/shell/ReviewSidebarItem.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace Corvale {

class ReviewLibrary;

// The main window's navigation column: the product title, one row per
// library page and the settings row. It reads the page from the
// library and follows its changes; a click on a row's full width sets
// the row's page through the library (also the page already shown), or
// for the settings row calls `openSettings` and changes nothing. Each row is
// a button named by its title whose dynamic property "selected" tells
// whether it is lit.
class ReviewSidebar final : public QWidget {
    Q_OBJECT

public:
    ReviewSidebar(ReviewLibrary& library, std::function<void()> openSettings, QWidget* parent = nullptr);

    static constexpr int columnWidth = 176;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Row {
        QPushButton* button = nullptr;
        QLabel* icon = nullptr;
        QLabel* title = nullptr;
    };

    // The page rows, then the account and settings rows, as the model
    // gives them for the page on screen.
    std::vector<ReviewSidebarItem> items() const;
    void addRow(QVBoxLayout& layout, const ReviewSidebarItem& item);
    void addDivider(QVBoxLayout& layout);
    // Lights the rows for the library's page.
    void render();
    void renderRow(Row& row, const ReviewSidebarItem& item);
    void activateRow(std::size_t index);

    ReviewLibrary& library_;
    std::function<void()> openSettings_;
    QLabel* title_ = nullptr;
    std::vector<Row> rows_;
};

} // namespace Corvale

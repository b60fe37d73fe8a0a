#pragma once

#include "Corvale/model/IssueType.h"
#include "Corvale/review-ui/NextFocusPanelContent.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace Corvale {

// The next-focus picker: one button per option on a single row, the chosen
// type marked. A click hands the button's type to `onSelect`, also for the
// type chosen already; the picker changes nothing on screen until the page
// passes the new choice to setSelected.
class NextFocusPanel final : public QWidget {
    Q_OBJECT

public:
    NextFocusPanel(std::vector<IssueType> options, std::optional<IssueType> selected,
        std::function<void(IssueType)> onSelect, QWidget* parent = nullptr);

    void setSelected(std::optional<IssueType> selected);

    const NextFocusPanelContent& content() const { return content_; }
    // In the options' order.
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void renderChoices();
    void choose(std::size_t index);

    std::vector<IssueType> options_;
    std::function<void(IssueType)> onSelect_;
    NextFocusPanelContent content_;
    std::vector<QPushButton*> buttons_;
};

} // namespace Corvale

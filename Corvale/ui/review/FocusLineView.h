#pragma once

#include "Corvale/review-ui/FocusLineContent.h"
#include "Corvale/ui/kit/Look.h"

#include <QMargins>
#include <QWidget>

#include <functional>

class QLabel;

namespace Corvale {

// A one-line focus view on a tinted rounded background: a symbol, a label,
// the focus's name and an optional remark at the far end. Its label widgets
// are named "focusLabel", "focusName" and "focusRemark".
class FocusLineView : public QWidget {
    Q_OBJECT

public:
    const FocusLineContent& content() const { return content_; }

protected:
    // How one kind of focus line sets its texts.
    struct Typography {
        QFont label;
        QFont name;
        QFont remark;
        QMargins padding;
        // The least room between the name and the remark.
        int remarkGap = 12;
    };

    FocusLineView(FocusLineContent content, Typography typography, QWidget* parent);

    void setContent(FocusLineContent content);
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    FocusLineContent content_;
    Typography typography_;
    QLabel* symbol_ = nullptr;
    QLabel* label_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* remark_ = nullptr;
};

} // namespace Corvale

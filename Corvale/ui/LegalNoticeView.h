#pragma once

#include <QDialog>

class QPushButton;

namespace Corvale {

// The privacy and usage terms sheet, for now one plain paragraph saying the
// full terms follow, and "完成", which closes it. Window-modal over its
// parent when opened with open().
class LegalNoticeView final : public QDialog {
    Q_OBJECT

public:
    explicit LegalNoticeView(QWidget* parent = nullptr);

    QPushButton* doneButton() const { return done_; }

private:
    QPushButton* done_ = nullptr;
};

} // namespace Corvale

#pragma once

#include <QDialog>

class QPushButton;
class QVBoxLayout;

namespace Corvale {

// A window-modal sheet of a fixed size that shows its title at the top
// leading edge and "完成", which closes it, at the top trailing edge; what
// it shows goes into sheetLayout() below that line.
class TitledSheet : public QDialog {
    Q_OBJECT

public:
    QPushButton* doneButton() const { return done_; }

protected:
    TitledSheet(const QString& title, QSize size, QWidget* parent);

    QVBoxLayout* sheetLayout() const { return layout_; }

private:
    QVBoxLayout* layout_ = nullptr;
    QPushButton* done_ = nullptr;
};

} // namespace Corvale

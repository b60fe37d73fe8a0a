#pragma once

#include "Corvale/shell/UpdateNotice.h"

#include <QMessageBox>

namespace Corvale {

// Tells the user what an update check found: a title over the message, with
// one "好" button. The message (a downloaded file's path included) can be
// selected and copied.
class UpdateNoticeDialog final : public QMessageBox {
    Q_OBJECT

public:
    explicit UpdateNoticeDialog(const UpdateNotice& notice, QWidget* parent = nullptr);
};

} // namespace Corvale

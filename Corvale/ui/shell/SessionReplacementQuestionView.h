#pragma once

#include "Corvale/shell/SessionReplacementQuestion.h"

#include <QMessageBox>

namespace Corvale {

// Asks whether to go on with a start or with continuing the earlier session
// although paragraphs of the workday's session could not be saved: "仍然开始
// 新的转写" or "仍然继续上次内容", or "保留当前转写". Escape, Return and closing
// the box keep the current transcript, since losing paragraphs takes a
// deliberate click.
class SessionReplacementQuestionView final : public QMessageBox {
    Q_OBJECT

public:
    explicit SessionReplacementQuestionView(const SessionReplacementQuestion::Asked& asked, QWidget* parent = nullptr);

    SessionReplacement replacement() const noexcept { return replacement_; }
    // The count asked about changed while the question stood.
    void setUnsavedTurnCount(int unsavedTurnCount);

    QAbstractButton* replaceButton() const { return replace_; }

Q_SIGNALS:
    void replaceChosen();
    void keepChosen();

private:
    SessionReplacement replacement_;
    QAbstractButton* replace_ = nullptr;
};

} // namespace Corvale

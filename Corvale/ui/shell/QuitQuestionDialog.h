#pragma once

#include "Corvale/shell/QuitQuestion.h"

#include <QMessageBox>

#include <functional>

namespace Corvale {

// Asks whether to quit although the workday holds what only memory keeps:
// "仍然退出" or "取消". Escape, Return and closing the window answer "取消",
// since losing turns takes a deliberate click.
class QuitQuestionDialog final : public QMessageBox {
    Q_OBJECT

public:
    explicit QuitQuestionDialog(const QuitQuestion::AtStake& atStake, QWidget* parent = nullptr);
    // Unanswered (its parent went first), it answers "取消".
    ~QuitQuestionDialog() override;

    // Opens a question that deletes itself once answered, without a
    // nested event loop; `answered` gets the answer. Returns the question.
    static QuitQuestionDialog* ask(
        QWidget* parent, const QuitQuestion::AtStake& atStake, std::function<void(QuitQuestion::Answer)> answered);

Q_SIGNALS:
    // Once, however the question was closed or went away.
    void answered(QuitQuestion::Answer answer);

private:
    void answer(QuitQuestion::Answer answer);

    QAbstractButton* quitButton_ = nullptr;
    bool hasAnswered_ = false;
};

} // namespace Corvale

#pragma once

#include "Corvale/model/SpeechTurn.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace Corvale {

// The sheet in which the user corrects one turn's recognised text: a
// window-modal dialog 530 px wide, its height from its content. It only
// edits a string: "保存修正" hands the text, exactly as edited, to the save
// action and then closes; "取消" closes without saving. A hint says when the
// text is long enough to be split into several turns on saving.
class TranscriptCorrectionSheet final : public QDialog {
    Q_OBJECT

public:
    using SaveAction = std::function<void(const QString& text)>;

    static constexpr int sheetWidth = 530;

    // The editor starts with `text` (the presenter passes the turn's text).
    TranscriptCorrectionSheet(SpeechTurn turn, const QString& text, SaveAction onSave, QWidget* parent = nullptr);

    const SpeechTurn& turn() const { return turn_; }
    QString text() const;

    QPlainTextEdit* editor() const { return editor_; }
    QLabel* hintLabel() const { return hint_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* saveButton() const { return save_; }

private:
    void addTexts();
    void addEditor(const QString& text);
    void addButtons();
    // The hint and "保存修正" as the current text has them.
    void textChanged();
    void save();

    SpeechTurn turn_;
    SaveAction onSave_;
    QPlainTextEdit* editor_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

} // namespace Corvale

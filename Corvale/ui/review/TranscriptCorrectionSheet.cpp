/*
 * Builds the correction dialog as a column: title, explanation, editor, splitting hint and a row
 * of buttons. After that it keeps the save button and the hint in step with the editor's text.
 * Saving checks the text again, passes it to the save action and accepts the dialog, and
 * cancelling rejects it. Either way the dialog emits finished, which presenters can watch. The
 * turn it was given is kept as it was and never changed.
 */
#include "Corvale/ui/review/TranscriptCorrectionSheet.h"

#include "Corvale/review-ui/TranscriptCorrectionContent.h"
#include "Corvale/ui/kit/ButtonLook.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace Corvale {

namespace {

constexpr int correctionEditorMinimumHeight = 130;

} // namespace

TranscriptCorrectionSheet::TranscriptCorrectionSheet(
    SpeechTurn turn, const QString& text, SaveAction onSave, QWidget* parent)
    : QDialog(parent)
    , turn_(std::move(turn))
    , onSave_(std::move(onSave))
{
    setWindowTitle(TranscriptCorrectionContent::title());
    // WindowModal blocks input only to the parent's window, so other windows of the program stay
    // usable.
    setWindowModality(Qt::WindowModal);
    // Only the width is fixed; the height follows the content, and textChanged resizes it when the
    // hint appears or goes away.
    setFixedWidth(sheetWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    addTexts();
    addEditor(text);
    addButtons();
    // Called once after connecting, so the starting text sets the save button's state and the hint
    // before the sheet is shown.
    connect(editor_, &QPlainTextEdit::textChanged, this, &TranscriptCorrectionSheet::textChanged);
    textChanged();
}

QString TranscriptCorrectionSheet::text() const
{
    return editor_->toPlainText();
}

void TranscriptCorrectionSheet::addTexts()
{
    auto* title = new PlainTextLabel(TranscriptCorrectionContent::title(), this);
    Look::setTextStyle(*title, Look::TextStyle::title2, QFont::DemiBold);
    auto* explanation = new PlainTextLabel(TranscriptCorrectionContent::explanation(), this);
    Look::setForeground(*explanation, Look::secondaryText());
    layout()->addWidget(title);
    layout()->addWidget(explanation);
}

void TranscriptCorrectionSheet::addEditor(const QString& text)
{
    editor_ = new QPlainTextEdit(this);
    editor_->setPlainText(text);
    Look::setTextStyle(*editor_, Look::TextStyle::body);
    editor_->setMinimumHeight(correctionEditorMinimumHeight);
    // Tab moves the focus instead of typing a tab character into the turn's text.
    editor_->setTabChangesFocus(true);
    editor_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: 1px solid %1; }").arg(Look::css(Look::quaternary())));
    static_cast<QVBoxLayout*>(layout())->addWidget(editor_, 1);

    hint_ = new PlainTextLabel(TranscriptCorrectionContent::splittingHint(), this);
    Look::setTextStyle(*hint_, Look::TextStyle::callout);
    Look::setForeground(*hint_, Look::secondaryText());
    layout()->addWidget(hint_);
}

void TranscriptCorrectionSheet::addButtons()
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_ = new QPushButton(TranscriptCorrectionContent::cancelTitle(), this);
    save_ = new QPushButton(TranscriptCorrectionContent::saveTitle(), this);
    ButtonLook::prominent(*save_);
    // No keyboard shortcuts: Return belongs to the editor's lines.
    for (QPushButton* button : { cancel_, save_ }) {
        button->setAutoDefault(false);
        button->setDefault(false);
        row->addWidget(button);
    }
    static_cast<QVBoxLayout*>(layout())->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &TranscriptCorrectionSheet::save);
}

void TranscriptCorrectionSheet::textChanged()
{
    const QString current = text();
    save_->setEnabled(TranscriptCorrectionContent::isSaveEnabled(current));
    const bool hint = TranscriptCorrectionContent::showsSplittingHint(current);
    // The widget is changed only when the wanted visibility differs from the hint's current
    // visibility, which avoids needless layout passes.
    if (hint != !hint_->isHidden()) {
        hint_->setVisible(hint);
        if (isVisible()) {
            // Before the sheet is first shown its layout sizes it anyway; once it is visible,
            // adjustSize makes the sheet grow or shrink with the hint.
            adjustSize();
        }
    }
}

void TranscriptCorrectionSheet::save()
{
    // The button is disabled for a blank text; a click that slips through
    // still saves nothing the coordinator would refuse.
    const QString current = text();
    if (!TranscriptCorrectionContent::isSaveEnabled(current)) {
        return;
    }
    // Without a save action the sheet still closes as though it had saved.
    if (onSave_) {
        onSave_(current);
    }
    accept();
}

} // namespace Corvale

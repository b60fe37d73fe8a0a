/*
 * Builds the licence sheet: an intro line, a labelled picker filled from
 * ThirdPartyLicenseDocument::allCases with each document's raw value stored as the item data, and
 * a read-only monospaced pane on a tinted card. A pick is turned back from its item data into a
 * document and passed to ThirdPartyLicenseViewModel::select. The model's changed signal then has
 * render copy the model's text into the pane. select() from outside only moves the picker, so both
 * paths reach the model along the same route.
 */
#include "Corvale/ui/privacy/ThirdPartyLicenseView.h"

#include "Corvale/shell/ThirdPartyLicenseStore.h"
#include "Corvale/shell/ThirdPartyLicenseViewModel.h"
#include "Corvale/ui/kit/CardFrame.h"
#include "Corvale/ui/kit/Look.h"
#include "Corvale/ui/kit/PlainTextLabel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace Corvale {

namespace {

// Caps the width of the label-and-picker row.
constexpr int pickerMaximumWidth = 300;
// Used as the text document's margin inside the pane.
constexpr int textPadding = 16;

} // namespace

// Delegates to the full constructor with the application's resource folder.
ThirdPartyLicenseView::ThirdPartyLicenseView(Platform::qt::Executor* io, QWidget* parent)
    : ThirdPartyLicenseView(io, ThirdPartyLicenseStore::applicationResourceFolder(), parent)
{
}

ThirdPartyLicenseView::ThirdPartyLicenseView(
    Platform::qt::Executor* io, std::optional<std::filesystem::path> resourceFolder, QWidget* parent)
    : TitledSheet(QStringLiteral("第三方软件与模型"), QSize(sheetWidth, sheetHeight), parent)
    , model_(new ThirdPartyLicenseViewModel(io, std::move(resourceFolder), this))
{
    QVBoxLayout* layout = sheetLayout();

    auto* intro = new PlainTextLabel(QStringLiteral("这里列出随 App 提供的第三方来源、署名及许可文本。"), this);
    Look::setForeground(*intro, Look::secondaryText());
    layout->addWidget(intro);

    auto* pickerRow = new QWidget(this);
    pickerRow->setMaximumWidth(pickerMaximumWidth);
    auto* pickerLayout = new QHBoxLayout(pickerRow);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    auto* pickerLabel = new QLabel(QStringLiteral("许可文件"), pickerRow);
    pickerLabel->setTextFormat(Qt::PlainText);
    picker_ = new QComboBox(pickerRow);
    // The picker is filled before the currentIndexChanged connection below, so the index change
    // caused by the first addItem never reaches the model.
    for (const ThirdPartyLicenseDocument document : ThirdPartyLicenseDocument::allCases) {
        picker_->addItem(document.title(), document.rawValue());
    }
    // With the picker as buddy, the label's mnemonic moves focus to it; the accessible name reuses
    // the label's text.
    pickerLabel->setBuddy(picker_);
    picker_->setAccessibleName(pickerLabel->text());
    pickerLayout->addWidget(pickerLabel);
    pickerLayout->addWidget(picker_, 1);
    layout->addWidget(pickerRow, 0, Qt::AlignLeft);

    // The rounded, faintly tinted ground behind the text.
    auto* ground = new CardFrame(NamedColor::primary, 0.04, 10, this);
    auto* groundLayout = new QVBoxLayout(ground);
    groundLayout->setContentsMargins(0, 0, 0, 0);
    text_ = new QPlainTextEdit(ground);
    text_->setReadOnly(true);
    // Read-only, yet selectable by mouse and keyboard, so the text can be copied.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setFont(Look::monospacedFont(Look::designSize(Look::TextStyle::body), QFont::Normal));
    text_->document()->setDocumentMargin(textPadding);
    QPalette palette = text_->palette();
    // A transparent base and an unfilled viewport let the CardFrame's tint show through behind the
    // text.
    palette.setColor(QPalette::Base, Qt::transparent);
    text_->setPalette(palette);
    text_->viewport()->setAutoFillBackground(false);
    groundLayout->addWidget(text_);
    layout->addWidget(ground, 1);

    connect(picker_, &QComboBox::currentIndexChanged, this, [this] {
        // A raw value that matches no document falls back to the notices document.
        model_->select(ThirdPartyLicenseDocument::fromRawValue(picker_->currentData().toString())
                           .value_or(ThirdPartyLicenseDocument::notices));
    });
    connect(model_, &ThirdPartyLicenseViewModel::changed, this, &ThirdPartyLicenseView::render);
    render();
}

ThirdPartyLicenseDocument ThirdPartyLicenseView::selected() const
{
    return model_->selected();
}

void ThirdPartyLicenseView::select(ThirdPartyLicenseDocument document)
{
    // If the document is already current, setCurrentIndex emits nothing and the model is not asked
    // to select it again.
    picker_->setCurrentIndex(picker_->findData(document.rawValue()));
}

void ThirdPartyLicenseView::render()
{
    // The whole text is replaced on each change of the model.
    text_->setPlainText(model_->text());
}

} // namespace Corvale

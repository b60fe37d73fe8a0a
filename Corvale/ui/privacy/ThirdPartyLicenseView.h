#pragma once

#include "Corvale/shell/ThirdPartyLicenseDocument.h"
#include "Corvale/ui/kit/TitledSheet.h"

#include <filesystem>
#include <optional>

class QComboBox;
class QPlainTextEdit;

namespace Corvale {

// The sheet that shows the licence texts shipped with the application: a
// picker of the six documents ("来源与署名" first on every opening) over
// the chosen one's text, read anew from the resource folder on every
// choice, monospaced and selectable. A document that cannot be read shows a
// warning in its place. Fixed at 720 by 660.
class ThirdPartyLicenseView final : public TitledSheet {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 720;
    static constexpr int sheetHeight = 660;

    static QString unreadableText();

    // Reads from the application's resource folder, beside the executable.
    explicit ThirdPartyLicenseView(QWidget* parent = nullptr);
    ThirdPartyLicenseView(std::optional<std::filesystem::path> resourceFolder, QWidget* parent);

    ThirdPartyLicenseDocument selected() const;
    void select(ThirdPartyLicenseDocument document);

    QComboBox* picker() const { return picker_; }
    QPlainTextEdit* textView() const { return text_; }

private:
    void showSelected();

    std::optional<std::filesystem::path> resourceFolder_;
    QComboBox* picker_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

} // namespace Corvale

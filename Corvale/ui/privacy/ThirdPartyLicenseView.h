#pragma once

#include "Corvale/shell/ThirdPartyLicenseDocument.h"
#include "Corvale/ui/kit/TitledSheet.h"

#include <filesystem>
#include <optional>

class QComboBox;
class QPlainTextEdit;

namespace Platform::qt {
class Executor;
}

namespace Corvale {

class ThirdPartyLicenseViewModel;

// The sheet that shows the licence texts shipped with the application: a
// picker of the six documents ("来源与署名" first on every opening) over
// the chosen one's text, read anew from the resource folder on every
// choice, monospaced and selectable (see ThirdPartyLicenseViewModel). A
// document that cannot be read shows a warning in its place. Fixed at 720
// by 660.
class ThirdPartyLicenseView final : public TitledSheet {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 720;
    static constexpr int sheetHeight = 660;

    // Reads on `io` (null: on the GUI thread), which must outlive the sheet,
    // from the application's resource folder beside the executable.
    explicit ThirdPartyLicenseView(Platform::qt::Executor* io, QWidget* parent = nullptr);
    ThirdPartyLicenseView(
        Platform::qt::Executor* io, std::optional<std::filesystem::path> resourceFolder, QWidget* parent);

    ThirdPartyLicenseDocument selected() const;
    void select(ThirdPartyLicenseDocument document);

    QComboBox* picker() const { return picker_; }
    QPlainTextEdit* textView() const { return text_; }

private:
    void render();

    ThirdPartyLicenseViewModel* model_ = nullptr;
    QComboBox* picker_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
};

} // namespace Corvale

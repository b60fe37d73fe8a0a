#pragma once

#include <QLocale>

class QTranslator;

namespace Corvale {

// Puts the whole interface in one language at start-up: ICU's formatters
// (the review dates) and Qt's (numbers, the file dialog's columns) use the
// interface locale that Platform/text decides from the process's locale,
// and Qt's own dialogs and text menus are translated into it. Without a
// real process locale that is Chinese, like the rest of the interface.
class InterfaceLanguage {
public:
    InterfaceLanguage() = delete;

    // Installs `qtTranslations` when Qt has translations for the interface
    // locale (it must outlive the application) and returns that locale.
    static QLocale install(QTranslator& qtTranslations, const QLocale& processLocale = QLocale::system());
};

} // namespace Corvale

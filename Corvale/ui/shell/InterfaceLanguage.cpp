/*
 * Sets the process-wide default locale to the interface locale derived from the process locale,
 * and adds Qt's own translations for it when they are found.
 */
#include "Corvale/ui/shell/InterfaceLanguage.h"

#include "Platform/text/InterfaceLocale.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace Corvale {

QLocale InterfaceLanguage::install(QTranslator& qtTranslations, const QLocale& processLocale)
{
    const QLocale locale(
        QString::fromStdString(Platform::text::useInterfaceLocale(processLocale.name().toStdString())));
    QLocale::setDefault(locale);
    // The translator is installed only when a qt file for the locale loads from Qt's translations
    // directory.
    if (qtTranslations.load(
            locale, QStringLiteral("qt"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(&qtTranslations);
    }
    return locale;
}

} // namespace Corvale

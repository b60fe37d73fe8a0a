#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>

namespace Corvale {

// The system symbols the screens name, each drawn by us as a small 24x24
// line icon in the library's resources (":/ui/icons/<symbol name>.svg").
class Icons {
public:
    // The symbol as a template image in `color` (normally the text colour
    // of the place it stands in), sharp at every size it is drawn at. A null
    // icon for a name without a drawing.
    static QIcon icon(const QString& symbolName, const QColor& color);
    // The symbol rendered once at `size` device-independent pixels for
    // `devicePixelRatio`; a null pixmap for an unmapped name.
    static QPixmap pixmap(const QString& symbolName, const QColor& color, int size, qreal devicePixelRatio = 1.0);
    static bool contains(const QString& symbolName);
    static QStringList symbolNames();
    // The resource path of the symbol's drawing.
    static QString resourcePath(const QString& symbolName);
};

} // namespace Corvale

#include "Corvale/app/CorvaleApp.h"

#include "Corvale/app/AppServices.h"
#include "Corvale/ui/PlaceholderView.h"

#include <QApplication>

namespace Corvale {

int CorvaleApp::run(int argc, char** argv)
{
    QApplication application(argc, argv);
    AppServices services;
    PlaceholderView window(QStringLiteral("Corvale"));
    window.resize(900, 640);
    window.show();
    return QApplication::exec();
}

} // namespace Corvale

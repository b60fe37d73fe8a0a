#include <QApplication>

#include <memory>

namespace Corvale::testing {

// The widget tests need a QApplication; the shared test main makes it here.
std::unique_ptr<QCoreApplication> makeTestApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace Corvale::testing

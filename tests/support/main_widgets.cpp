// The entry point of the window and application test executables.
#include "support/test_registry.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    return testsupport::runTests(app, argc, argv);
}

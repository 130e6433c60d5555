// The entry point of the test executables that open no window.
#include "support/test_registry.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return testsupport::runTests(app, argc, argv);
}

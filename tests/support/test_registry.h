#pragma once

#include <QObject>
#include <functional>

class QCoreApplication;

namespace testsupport {

using TestFactory = std::function<QObject *()>;

// Adds a test class to the executable's list; returns a dummy so it can run at static init.
int registerTest(const char *name, TestFactory factory);

// Runs one registered class by name, or all of them when the name is empty, in the
// application object the executable's main made (main_core.cpp or main_widgets.cpp).
int runTests(QCoreApplication &app, int argc, char **argv);

} // namespace testsupport

// Registers a QObject test class; CMake reads these lines to make one CTest test per class.
#define VELTORA_TEST(Class)                                                                 \
    namespace {                                                                             \
    const int Class##Registered = testsupport::registerTest(#Class, [] { return new Class; }); \
    }

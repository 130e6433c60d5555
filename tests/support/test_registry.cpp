/*
 * Collects test classes by name while static objects are initialised, then runs one or all of them
 * from main. Classes run in name order, each on a new object that is deleted afterwards.
 */
#include "support/test_registry.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

namespace {

std::map<std::string, TestFactory> &registry()
{
    // A local static is built on first use, so registrations from other source files work whatever
    // their initialisation order.
    static std::map<std::string, TestFactory> tests;
    return tests;
}

int runOne(const std::string &name, const TestFactory &factory, int argc, char **argv)
{
    std::unique_ptr<QObject> test(factory());
    (void)name;
    return QTest::qExec(test.get(), argc, argv);
}

} // namespace

int registerTest(const char *name, TestFactory factory)
{
    // A second registration under the same name replaces the first.
    registry()[name] = std::move(factory);
    return 0;
}

int runTests(QCoreApplication &app, int argc, char **argv)
{
    // Each test process keeps its settings and data in a home of its own: classes run in
    // parallel, and one class's saved settings must not reach another's reads.
    static QTemporaryDir home;
    if (home.isValid())
        qputenv("HOME", QFile::encodeName(home.path()));
    QStandardPaths::setTestModeEnabled(true);
    app.setOrganizationName("Veltora");
    app.setApplicationName("Veltora");

    std::string wanted;
    std::vector<char *> args{argv[0]};
    int first = 1;
    // A first argument without a dash is the class name and is kept from QTest: "app FooTest -v2"
    // passes on "app -v2". An empty name runs every class.
    if (argc > 1 && argv[1][0] != '-') {
        wanted = argv[1];
        first = 2;
    }
    for (int i = first; i < argc; ++i)
        args.push_back(argv[i]);

    int failures = 0;
    bool found = false;
    for (const auto &[name, factory] : registry()) {
        if (!wanted.empty() && name != wanted)
            continue;
        found = true;
        // Adds one per failed class, however many of its checks failed.
        failures += runOne(name, factory, int(args.size()), args.data()) != 0;
    }
    if (!found) {
        qCritical("no test class named %s", wanted.c_str());
        return 2;
    }
    return failures;
}

} // namespace testsupport

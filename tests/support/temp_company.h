#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A folder of its own for one test's company files; removed with the object.
class TempCompany {
public:
    TempCompany();
    ~TempCompany();

    // Path of a company file inside the folder; the file itself is not created.
    QString path(const QString &name = QStringLiteral("company.sqlite")) const;
    QString folder() const;

    // Writes a file of the folder (for example a document to attach) and returns its path;
    // throws std::runtime_error when it cannot.
    QString write(const QString &name, const QByteArray &bytes) const;

    // A raw connection to a file of the folder, past every check of the program: for
    // trigger tests and for preparing older layouts. Closed with the object.
    QSqlDatabase raw(const QString &name = QStringLiteral("company.sqlite"));

    // Runs one statement on the raw connection; returns the error text, empty on success.
    QString exec(const QString &sql, const QString &name = QStringLiteral("company.sqlite"));

private:
    QTemporaryDir dir_;
    QStringList connections_;
};

} // namespace testsupport

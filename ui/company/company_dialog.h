#pragma once

#include "store/invoice_repository.h"

#include <QStringList>
#include <functional>

class QWidget;

// The company profile, whether the books are closed and through which date, verified
// backups to new files and restores into new files, which can be opened in a second copy
// of the program. Throws what reading the profile or the closing state throws.
void showCompanySettings(InvoiceRepository &repository, QWidget *parent);

// Starts a program detached, never through a shell; true when it started. Tests put a
// recorder in its place.
using ProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
// Installs `starter` for the restored books; an empty one puts QProcess::startDetached
// back. Returns the one it replaced.
ProgramStarter setProgramStarter(ProgramStarter starter);

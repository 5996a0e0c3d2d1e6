#pragma once
// Installing a verified package on Linux, where the package is the new executable itself.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace corvani {

// Whether the folder of the program at `executablePath` (a link followed) lets this process create
// and rename files in it; otherwise false with the reason. A program installed where its user may not
// write (a system-wide install) cannot update itself.
bool canReplaceExecutable(const QString& executablePath, QString* error);

// Writes `package` beside `executablePath` under a temporary name, makes it durable and executable
// (with the replaced program's permission bits, 0755 for a new one) and renames it over the
// executable in one step, so the old file stays whole until the new one is complete. The temporary
// file is locked (flock) before it has a name (where the file system has no unnamed files: before a
// byte is written, see createLockedTemporary) and until it is renamed, so removeLeftoverPackages
// leaves it alone; a lock that cannot be taken fails the install. A symbolic link
// is followed: its target is replaced. On failure nothing is replaced, the temporary file is removed
// and false is returned with `error`.
bool replaceExecutable(const QString& executablePath, const QByteArray& package, QString* error);

// Where the file system has no unnamed files: makes a file from the mkstemp `pattern` and locks it
// (flock), proving that the name is still the file's once the lock is held: a start removing
// left-over packages in the moment between (it locks before it removes) makes it start over under
// a new name. Returns the descriptor and its `path`, or -1 with errno. `named` runs between naming
// and locking (tests).
int createLockedTemporary(const QByteArray& pattern, QByteArray* path,
                          const std::function<void(const QByteArray&)>& named = {});

// Removes the temporary files that installs killed mid-way left beside the program at
// `executablePath`; a file whose install is still running (another instance holds its lock) is left
// alone. Returns the removed paths.
QStringList removeLeftoverPackages(const QString& executablePath);

// execv() of `executablePath` with `arguments` (argv[0] first; the path itself when empty). Returns
// only on failure, with the reason.
QString execExecutable(const QString& executablePath, const QStringList& arguments);

}  // namespace corvani

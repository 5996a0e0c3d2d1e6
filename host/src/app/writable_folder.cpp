/*
 * Makes the folder, creates a file with a fresh name in it, writes one byte and deletes the file
 * again; the step that fails gives the reason.
 */
#include "app/writable_folder.h"

#include "app/file_error_text.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvani {

bool writableFolder(const QString& folder, QString* reason) {
    if (!QDir().mkpath(folder)) {
        *reason = fileErrorText(errno);
        return false;
    }
    // mkstemp() replaces the X's in this buffer, which then holds the name to unlink.
    QByteArray pattern = QFile::encodeName(QDir(folder).absoluteFilePath(QStringLiteral(".write-probe-XXXXXX")));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        *reason = fileErrorText(errno);
        return false;
    }
    const bool written = ::write(fd, "1", 1) == 1;
    // Kept now because close() and unlink() may overwrite errno.
    const int error = errno;
    ::close(fd);
    ::unlink(pattern.constData());
    if (!written) *reason = fileErrorText(error);
    return written;
}

}  // namespace corvani

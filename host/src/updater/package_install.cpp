#include "updater/package_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace corvani {
namespace {

QString systemError(const char* what, const QString& path) {
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// The rename is only durable once the folder's entry is; a failure here leaves a complete new file
// in place, so it is not reported.
void syncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The new program image must not inherit the old one's descriptors: the engine's sockets, the
// debugging listener and the display connection would stay open with nobody serving them, so
// peers of the old process would wait on them for ever.
void closeOnExecAboveStandardStreams() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: mark them one by one.
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder) return;
    const int own = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || end == entry->d_name || fd < 3 || fd == own) continue;
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir(folder);
}

// The permission bits the new program gets: those of the program it replaces, so an install made
// for one group of users stays one; a fresh one is 0755. Never set-user or set-group id.
mode_t installMode(const QByteArray& target) {
    struct stat existing {};
    if (::stat(target.constData(), &existing) != 0 || !S_ISREG(existing.st_mode)) return 0755;
    return (existing.st_mode & 0777) | S_IRUSR | S_IXUSR;
}

// `length` letters and digits, for a temporary file's name.
QByteArray randomName(int length) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(length, Qt::Uninitialized);
    for (char& c : name) c = kAlphabet[QRandomGenerator::system()->bounded(int(sizeof(kAlphabet) - 1))];
    return name;
}

// The file an install replaces: the program itself, or the target of a link to it.
QString replacedFile(const QString& executablePath) {
    const QFileInfo info(executablePath);
    return info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

}  // namespace

int createLockedTemporary(const QByteArray& pattern, QByteArray* path, const std::function<void(const QByteArray&)>& named) {
    // A start that removes left-over packages takes a file's lock before it removes the file, so
    // once this process holds the lock and the name is still its file's, nobody removes it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = pattern;
        const int fd = ::mkostemp(candidate.data(), O_CLOEXEC);
        if (fd < 0) return -1;
        if (named) named(candidate);
        struct stat own {}, atName {};
        if (::flock(fd, LOCK_EX) != 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(candidate.constData());
            errno = error;
            return -1;
        }
        if (::fstat(fd, &own) == 0 && own.st_nlink > 0 && ::stat(candidate.constData(), &atName) == 0 &&
            own.st_dev == atName.st_dev && own.st_ino == atName.st_ino) {
            *path = candidate;
            return fd;
        }
        // Removed before it was locked: another name, another file.
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

bool canReplaceExecutable(const QString& executablePath, QString* error) {
    const QString folder = QFileInfo(replacedFile(executablePath)).absolutePath();
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0) {
        *error = systemError("cannot write the program's folder", folder);
        return false;
    }
    return true;
}

bool replaceExecutable(const QString& executablePath, const QByteArray& package, QString* error) {
    const QString target = replacedFile(executablePath);
    const QFileInfo targetInfo(target);
    const QByteArray folder = QFile::encodeName(targetInfo.absolutePath());
    const QByteArray pattern = QFile::encodeName(targetInfo.absolutePath() + QLatin1String("/.") +
                                                 targetInfo.fileName() + QLatin1String(".update-XXXXXX"));
    const mode_t mode = installMode(QFile::encodeName(target));

    // The package is written into a file that has no name yet, locked before it gets one: another
    // instance's start, which removes the files of killed installs, never meets it unlocked (a file
    // system without unnamed files gets a named one that is proven still its own once locked). The
    // lock is held until the file has been renamed (or this process ends).
    QByteArray temporary;  // the file's name once it has one
    int fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = fd >= 0;
    if (!unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) fd = createLockedTemporary(pattern, &temporary);
    if (fd < 0) {
        *error = systemError("cannot create a temporary file in", targetInfo.absolutePath());
        return false;
    }
    auto abandon = [&](const char* what, const QString& path) {
        *error = systemError(what, path);
        ::close(fd);
        if (!temporary.isEmpty()) ::unlink(temporary.constData());
        return false;
    };
    const QString folderName = targetInfo.absolutePath();
    if (unnamed && ::flock(fd, LOCK_EX) != 0) return abandon("cannot lock the update file in", folderName);
    if (!writeAll(fd, package.constData(), package.size())) return abandon("cannot write the update file in", folderName);
    if (::fchmod(fd, mode) != 0) return abandon("cannot make the update file executable in", folderName);
    if (::fsync(fd) != 0) return abandon("cannot flush the update file in", folderName);
    if (unnamed) {
        // Named beside the program under a hidden temporary name, since a link cannot replace a file.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int attempt = 0; temporary.isEmpty() && attempt < 100; ++attempt) {
            const QByteArray candidate = pattern.chopped(6) + randomName(6);
            if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0)
                temporary = candidate;
            else if (errno != EEXIST)
                return abandon("cannot name the update file in", folderName);
        }
        if (temporary.isEmpty()) return abandon("cannot name the update file in", folderName);
    }
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        return abandon("cannot rename the update file over", target);
    ::close(fd);  // its data is durable already
    syncFolder(folder);
    return true;
}

QStringList removeLeftoverPackages(const QString& executablePath) {
    if (executablePath.isEmpty()) return {};
    const QFileInfo targetInfo(replacedFile(executablePath));
    const QString prefix = QLatin1String(".") + targetInfo.fileName() + QLatin1String(".update-");
    QStringList removed;
    const QDir folder(targetInfo.absolutePath());
    for (const QString& name : folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray path = QFile::encodeName(folder.absoluteFilePath(name));
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // An update under way holds its file's lock; only a file nobody holds is left over.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0) removed.append(QFile::decodeName(path));
        ::close(fd);
    }
    return removed;
}

QString execExecutable(const QString& executablePath, const QStringList& arguments) {
    const QByteArray path = QFile::encodeName(executablePath);
    std::vector<QByteArray> encoded;
    if (arguments.isEmpty()) {
        encoded.push_back(path);
    } else {
        for (const QString& argument : arguments) encoded.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : encoded) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Anything still buffered would otherwise be lost with the old process image.
    std::fflush(nullptr);
    closeOnExecAboveStandardStreams();
    ::execv(path.constData(), argv.data());
    return systemError("cannot restart", executablePath);
}

}  // namespace corvani

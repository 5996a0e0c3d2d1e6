#include "app/user_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvani::userFolders {
namespace {

constexpr QFileDevice::Permissions kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

}  // namespace

QString data() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
QString profile() { return data() + QStringLiteral("/webview"); }
QString cache() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation); }
QString profileCache() { return cache() + QStringLiteral("/webview"); }
QString logs() { return data() + QStringLiteral("/logs"); }

QString instance() {
    // Only a runtime folder the session made for this user is private. Without one, Qt's own answer
    // is a folder it makes in the shared temporary folder, whose name another user can take first.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return data();
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? data() : runtime;
}

bool makePrivate(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir()) {
        QDir().mkpath(info.absolutePath());
        if (!QDir().mkdir(folder, kPrivate) && !QFileInfo(folder).isDir()) return false;
    }
    if ((QFile::permissions(folder) & ~(kPrivate | QFileDevice::ReadUser | QFileDevice::WriteUser |
                                        QFileDevice::ExeUser)) != 0)
        QFile::setPermissions(folder, kPrivate);
    return true;
}

}  // namespace corvani::userFolders

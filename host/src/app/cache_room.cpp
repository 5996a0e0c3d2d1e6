#include "app/cache_room.h"

#include "app/engine_switches.h"
#include "core/log.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

namespace corvani {
namespace {

const QByteArray kShaderDiskCacheSwitch = "--disable-gpu-shader-disk-cache";

QString nearestExisting(QString folder) {
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder) break;
        folder = parent;
    }
    return folder;
}

}  // namespace

bool CacheRoom::tooLittle(std::optional<std::uint64_t> freeBytes) {
    return freeBytes && *freeBytes < kMinimumFreeBytes;
}

CacheRoom CacheRoom::measure() {
    CacheRoom room;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    room.folder = nearestExisting(QDir::cleanPath(folder));
    const QStorageInfo storage(room.folder);
    if (storage.isValid() && storage.isReady() && storage.bytesAvailable() >= 0)
        room.freeBytes = std::uint64_t(storage.bytesAvailable());
    room.cachesOff = tooLittle(room.freeBytes);
    return room;
}

void CacheRoom::applyBeforeStart() const {
    if (!cachesOff) return;
    qputenv("MESA_SHADER_CACHE_DISABLE", "true");
    engineSwitches::add(kShaderDiskCacheSwitch);
}

void CacheRoom::report() const {
    if (!cachesOff) return;
    log::warn("磁盘空间不足，已关闭着色器缓存和网页磁盘缓存",
              QStringLiteral("%1 仅剩 %2 MB").arg(folder).arg(*freeBytes / (1024 * 1024)).toStdString());
}

}  // namespace corvani

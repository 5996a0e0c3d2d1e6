/*
 * Turns errno values and the engine's download interrupt reasons into short Chinese texts, several
 * causes sharing one text. An errno without a case keeps its number in the message, while a
 * download reason without one falls out of the switch and is sorted by its numeric value.
 */
#include "app/file_error_text.h"

#include <cerrno>

namespace corvani {

QString fileErrorText(int systemError) {
    switch (systemError) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EROFS:
        return QStringLiteral("文件夹是只读的");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case ENAMETOOLONG:
        return QStringLiteral("文件名过长");
    case EIO:
        return QStringLiteral("磁盘读写出错");
    default:
        return QStringLiteral("无法写入文件 (错误 %1)").arg(systemError);
    }
}

QString downloadErrorText(QWebEngineDownloadRequest::DownloadInterruptReason reason) {
    using R = QWebEngineDownloadRequest;
    // There is no default on purpose of the flow: every case returns, so only values without a
    // case reach the range tests below.
    switch (reason) {
    case R::FileNoSpace:
    case R::FileTooLarge:
        return QStringLiteral("磁盘空间不足");
    case R::FileAccessDenied:
        return QStringLiteral("没有写入权限");
    case R::FileNameTooLong:
        return QStringLiteral("文件名过长");
    case R::FileFailed:
    case R::FileTransientError:
    case R::FileTooShort:
    case R::FileHashMismatch:
        return QStringLiteral("无法写入文件");
    case R::FileVirusInfected:
    case R::FileBlocked:
    case R::FileSecurityCheckFailed:
        return QStringLiteral("文件被系统拦截");
    case R::NetworkFailed:
    case R::NetworkDisconnected:
    case R::NetworkServerDown:
    case R::NetworkInvalidRequest:
    case R::ServerUnreachable:
        return QStringLiteral("网络连接中断");
    case R::NetworkTimeout:
        return QStringLiteral("网络连接超时");
    case R::ServerFailed:
    case R::ServerBadContent:
        return QStringLiteral("服务器无法提供该文件");
    case R::ServerUnauthorized:
    case R::ServerForbidden:
        return QStringLiteral("服务器拒绝了下载");
    case R::ServerCertProblem:
        return QStringLiteral("服务器证书无效");
    case R::UserCanceled:
        return QStringLiteral("下载已取消");
    // NoReason is 0, so without its own case the first range test below would report it as a write
    // failure.
    case R::NoReason:
        return QStringLiteral("下载未完成");
    }
    // Reasons this version of the engine names by number only, by their range: files, network,
    // server (a body shorter than announced is a connection cut off), the operator.
    const int value = int(reason);
    // The tests run in ascending order and the first match wins: 15 reads as a write failure, 25
    // as a lost connection, 35 as a server failure, 40 and above as incomplete. The test for 38
    // must stay ahead of the one for 40, which would otherwise take it.
    if (value < 20) return QStringLiteral("无法写入文件");
    if (value < 30) return QStringLiteral("网络连接中断");
    if (value == 38) return QStringLiteral("网络连接中断");
    if (value < 40) return QStringLiteral("服务器无法提供该文件");
    return QStringLiteral("下载未完成");
}

}  // namespace corvani

#pragma once
// The cause of a failed file operation or download as the operator reads it, in Chinese
// ("磁盘空间不足", "没有写入权限", ...), never "Unknown error".
#include <QString>
#include <QWebEngineDownloadRequest>

namespace corvani {

QString fileErrorText(int systemError);
QString downloadErrorText(QWebEngineDownloadRequest::DownloadInterruptReason reason);

}  // namespace corvani

#pragma once
// Whether the host can write a folder: makes it if needed and writes, then removes, one small file
// in it. That catches a read-only mount, missing permissions (also for root on a read-only file
// system) and a full file system alike, for the cost of one file.
#include <QString>

namespace corvani {

// True when the folder takes a file; otherwise false with the reason in Chinese in `reason`.
bool writableFolder(const QString& folder, QString* reason);

}  // namespace corvani

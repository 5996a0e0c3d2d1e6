#pragma once
// The console's folders of this user, all made private (mode 0700, also when an earlier version
// made them open to others): the data folder with the profile ("webview", local storage) and the
// log folder ("logs"), the cache folder with the profile's cache, and the folder of the
// single-instance lock and socket: the session's runtime folder where the session has one (a memory
// file system, so a full or read-only home does not stop the check), else the data folder, never a
// folder other users share. Paths come from QStandardPaths once the application's name is set.
#include <QString>

namespace corvani::userFolders {

QString data();
QString profile();
QString cache();
QString profileCache();
QString logs();
QString instance();

// Makes `folder` (and missing parents) and leaves it mode 0700. False when it cannot be made.
bool makePrivate(const QString& folder);

}  // namespace corvani::userFolders

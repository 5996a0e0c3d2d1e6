#pragma once
// The console's log file (see core/log_file.h): from the start of main, Qt's own messages go through
// the host's log as well, and every line is held in memory until the file is open, which is once
// the data folder is known and the single-instance check has said whether this process rotates.
#include <QString>

namespace corvani::hostLog {

// Call first in main, before the application exists.
void begin();

// Opens the log file in `folder` (made private if need be) with `firstLine`, a line of the file's own
// that says which start the lines below belong to, and writes the held lines. `rotates`: this process
// holds the single-instance lock (or there is none). A file that cannot be opened loses its lines
// silently; the streams still have them.
void openFile(const QString& folder, bool rotates, const QString& firstLine);

}  // namespace corvani::hostLog

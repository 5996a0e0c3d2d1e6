#include "app/host_log.h"

#include "app/user_folders.h"
#include "core/log.h"
#include "core/log_file.h"
#include "core/log_privacy.h"

#include <QDateTime>
#include <QDir>

#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace corvani::hostLog {
namespace {

const QString kFileName = QStringLiteral("corvani.log");
// Enough for every line of a start; a flood before the file is open keeps its first lines.
constexpr std::size_t kHeldLines = 2000;

std::mutex fileLock;
std::unique_ptr<RotatingLogFile> file;  // under fileLock
std::deque<std::string> held;           // under fileLock, until the file is open
bool opened = false;                    // under fileLock

LocalTime now() {
    const QDateTime t = QDateTime::currentDateTime();
    const QDate date = t.date();
    const QTime time = t.time();
    return {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(), time.msec(),
            t.offsetFromUtc() / 60};
}

// Each line of a message gets its own time: a reader greps the file line by line.
void keep(std::string_view line) {
    const LocalTime time = now();
    const std::lock_guard guard(fileLock);
    std::size_t start = 0;
    do {
        const auto end = std::min(line.find('\n', start), line.size());
        std::string stamped = stampedLine(time, logPrivacy::kept(line.substr(start, end - start)));
        if (file) file->append(stamped);
        else if (!opened && held.size() < kHeldLines) held.push_back(std::move(stamped));
        start = end + 1;
    } while (start < line.size());
}

void qtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    log::passThrough(qFormatLogMessage(type, context, message).toStdString());
}

}  // namespace

void begin() {
    log::setFileSink(keep);
    qInstallMessageHandler(qtMessage);
}

void openFile(const QString& folder, bool rotates, const QString& firstLine) {
    const bool made = userFolders::makePrivate(folder);
    const std::string first = stampedLine(now(), logPrivacy::kept(firstLine.toStdString()));
    const std::lock_guard guard(fileLock);
    opened = true;
    if (made) {
        file = std::make_unique<RotatingLogFile>(QFile::encodeName(QDir(folder).filePath(kFileName)).toStdString(),
                                                 rotates);
        file->append(first);
        for (const std::string& line : held) file->append(line);
    }
    held.clear();
}

}  // namespace corvani::hostLog

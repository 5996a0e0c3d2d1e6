// Run-time settings of the development service, filled from the command line.
#pragma once

#include <QString>
#include <QStringList>

#include "sign_in_throttle.h"

namespace corvani::dev {

struct Settings {
    quint16 port = CORVANI_DEV_PORT;
    QString dataDir;             // SQLite database, files/ (reports, EEG files, manuals)
    QString webRoot = QStringLiteral(CORVANI_DEVSERVICE_WEB_ROOT);
    QString releasesDir;         // update manifest and packages; <dataDir>/releases by default
    QString seedPassword = QStringLiteral(CORVANI_SEED_PASSWORD);
    QString seedAccount = QStringLiteral(CORVANI_SEED_ACCOUNT);
    QString regionDataFile;      // empty: the file compiled in by the content library
    qint64 tokenTtlSeconds = 12 * 3600;
    int terminalsPerConsole = 2;
    int assessmentSeconds = 20;
    int reportDelayMs = 1500;    // from "over" to the PDF report
    int frameIntervalMs = 200;   // one "timeDomain" message per interval
    qint64 maxBodyBytes = 2 * 1024 * 1024;
    int maxConnections = 1024;           // open connections in total
    int maxConnectionsPerAddress = 256;  // open connections from one client address
    int workerThreads = 2;       // threads answering reads (writes have a thread of their own)
    SignInPolicy signIn;         // slowing down and refusing sign-ins that keep failing
    QStringList extraOrigins;    // further web origins allowed to call the service
    bool quiet = false;
    bool testFaults = false;     // PUT simulator/faults answers: tests may drop requests, answers, push channels
};

}  // namespace corvani::dev

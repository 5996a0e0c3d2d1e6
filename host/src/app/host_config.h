#pragma once
// The host's compiled-in configuration. Each build variant generates its own instance (see
// build_config.cpp.in); nothing is read from disk, the command line or the environment.
#include <QByteArray>
#include <QString>

namespace corvani {

struct HostConfig {
    QString productTitle;     // "Corvani"
    QString version;          // compared by the updater
    QString applicationId;    // reverse-domain identifier; names the per-user data folder
    QString serviceOrigin;    // central service (API, push channel, downloads)
    QString updateOrigin;     // update server
    QByteArray updaterPublicKeyBase64;
    // Test variants only: printing goes to this PDF file instead of the print dialog, and external
    // links are appended to this file instead of being opened.
    QString printToPdfPath;
    QString externalLinkLogPath;
    // Test variants only: a file that receives one line per observable event (start, page loads,
    // title changes), each with the wall-clock time in milliseconds.
    QString eventLogPath;
    // Test variants only: the web client is served from this folder instead of the program, so a
    // test can build it for a service on a free port.
    QString webRootOverride;
    // Test variants only: commands on standard input act on native widgets (see TestDriver).
    bool testCommands = false;
    // How long the update server may take to start answering, and to go silent mid-transfer.
    int updaterAnswerTimeoutMs = 15000;
    int updaterStallTimeoutMs = 20000;
    // How long a print may take (loading its document and printing it, the operator's time in the
    // print dialog not counted) before it fails and the print page is replaced.
    int printTimeoutMs = 60000;
    // The main window gives up reloading when its renderer ends three times within this time.
    int crashLoopWindowMs = 60000;

    QString updateEndpoint() const { return updateOrigin + QStringLiteral("/releases/desktop/latest/latest.json"); }
};

const HostConfig& buildConfig();

}  // namespace corvani

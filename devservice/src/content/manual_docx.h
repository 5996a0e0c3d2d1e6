// The two documents of the about page, written as Office Open XML word-processing files (DOCX):
// title, headings, body text, a table and a picture drawn here, in Chinese.
#pragma once

#include <QString>

namespace corvani::dev {

// The user agreement ("用户协议"), served as files/manuals/user-agreement.docx.
// Needs a QGuiApplication (the picture's labels are drawn in the report font). Missing folders are
// created; the file appears under filePath only once complete.
bool writeUserManualDocx(const QString& filePath, QString* error);

// The instructions for use ("说明书": environment, installation and updates, operation, common
// problems), served as files/manuals/doctor.docx. Same conditions as above.
bool writeInstallManualDocx(const QString& filePath, QString* error);

}  // namespace corvani::dev

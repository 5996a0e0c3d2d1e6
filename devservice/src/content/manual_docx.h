// The two documents of the about page, written as Office Open XML word-processing files.
#pragma once

#include <QString>

namespace corvani::dev {

// The user agreement ("用户协议"), served as files/manuals/user-agreement.docx.
bool writeUserManualDocx(const QString& filePath, QString* error);

// The instructions for use ("说明书": installation and operation), served as files/manuals/doctor.docx.
bool writeInstallManualDocx(const QString& filePath, QString* error);

}  // namespace corvani::dev

// The JSON interface below /cognition-api/: routing, the session check, the envelope, and the
// handlers of every call. Handlers run on worker threads with the thread's database connection.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

class QThreadPool;

#include "http_server.h"
#include "json_args.h"
#include "settings.h"

namespace corvani::dev {

class PushHub;
class Simulator;
class SignInThrottle;
class TestFaults;

struct Envelope {
    int code = 0;
    QString msg;
    QJsonValue data;

    static Envelope ok(const QString& msg, QJsonValue data = QJsonValue::Null) { return {0, msg, std::move(data)}; }
    static Envelope fail(const QString& msg, int code = 1) { return {code, msg, QJsonValue::Null}; }
};

// Codes of the envelope besides 0 (success) and 401 (session no longer valid).
enum ApiCode {
    kRefused = 1, kBadRequest = 400, kForbidden = 403, kNotFound = 404, kTooManyAttempts = 429, kServerError = 500
};

struct Caller {
    qint64 adminId = 0;
    QString roleName;
};

struct Call {
    const HttpRequest* request = nullptr;
    QString suffix;          // the part after a route ending in '/', e.g. the device id
    QJsonDocument document;  // the parsed body (an empty object when there was none)
    Args body;               // the body's fields when it is an object
    Args query;
    Caller caller;
};

class Api {
public:
    Api(const Settings& settings, const QString& filesRoot, Simulator* simulator);

    // Answers one API request; apiPath is the path below /cognition-api/.
    HttpResponse handle(const HttpRequest& request, const QString& apiPath);
    // True when the call changes data (it then runs on the writing thread).
    static bool writes(const QByteArray& method, const QString& apiPath);

    static HttpResponse envelopeResponse(const Envelope& envelope, int httpStatus = 200);

    // Sign-ins: the throttle that counted each attempt (told of successes here), and the writing
    // thread, to which a sign-in hands its session while the password check runs elsewhere.
    void setSignIn(SignInThrottle* throttle, QThreadPool* writer);
    // The trimmed account name of a sign-in body that gets as far as a password check; nothing for
    // a body that is refused before (those cost nothing and are not throttled).
    static std::optional<QString> signInName(const QByteArray& body);
    // Tests' faults (only when the service was started with them): armed by PUT simulator/faults.
    void setTestFaults(TestFaults* faults, PushHub* hub);

    // Handlers, grouped by concern in api_admin.cpp, api_users.cpp and api_records.cpp.
    Envelope login(Call&);
    Envelope modifyPassword(Call&);
    Envelope adminList(Call&);
    Envelope adminAdd(Call&);
    Envelope adminEdit(Call&);
    Envelope adminDelete(Call&);
    Envelope statisticsOverview(Call&);
    Envelope statisticsAge(Call&);
    Envelope statisticsAssess(Call&);
    Envelope testUserList(Call&);
    Envelope testUserDelete(Call&);
    Envelope testUserAdd(Call&);
    Envelope testUserEdit(Call&);
    Envelope testUserParents(Call&);
    Envelope regionChildren(Call&);
    Envelope taskAdd(Call&);
    Envelope taskList(Call&);
    Envelope deviceList(Call&);
    Envelope simulatorTerminals(Call&);
    Envelope simulatorFaults(Call&);
    Envelope taskEnable(Call&);
    Envelope taskReject(Call&);
    Envelope taskDelete(Call&);
    Envelope userTasks(Call&);
    Envelope exerciseList(Call&);
    Envelope reportCenter(Call&);
    Envelope scaleResult(Call&);

private:
    bool authenticate(const HttpRequest& request, Caller* caller);
    QString saveTestUser(Call& call, bool adding, Envelope* out);

    const Settings& m_settings;
    QString m_filesRoot;
    Simulator* m_simulator;
    SignInThrottle* m_throttle = nullptr;
    QThreadPool* m_writer = nullptr;
    TestFaults* m_faults = nullptr;
    PushHub* m_hub = nullptr;
};

// Helpers shared by the handler files.
qint64 nowMs();
qint64 todayStartMs();
QJsonValue nullableInt(const QVariant& v);
QJsonObject pagedResult(const QJsonArray& rows, qint64 total);
QString sexLabel(int sex);
bool isValidConsoleId(const QString& id);

}  // namespace corvani::dev

/*
 * Turns one API request into one JSON envelope. Api::handle finds the path and method in a fixed
 * table, checks the session, parses the body, checks role and body shape, and only then calls the
 * handler through its member pointer; everything a handler needs travels in one Call. The order
 * matters: the role check reads the caller that authenticate filled in, and handlers rely on an
 * object body where their route asks for one. Refusals after routing still travel with HTTP status
 * 200 and carry their reason in the envelope's code.
 */
#include "api.h"

#include <QDate>
#include <QDateTime>
#include <QJsonParseError>
#include <QRegularExpression>
#include <cstdio>

#include "database.h"
#include "passwords.h"

namespace corvani::dev {

namespace {

using Handler = Envelope (Api::*)(Call&);

// Bits joined with `|`. A route with no flags needs a session, admits every role and takes any
// valid JSON body or none.
enum RouteFlag {
    kOpen = 1,                  // answered without a session
    kInstitutionAdminOnly = 2,  // account management: refused to every other role
    kObjectBody = 4,            // the body, when there is one, must be a JSON object
};

struct Route {
    const char* method;
    const char* path;  // a path ending in '/' takes one more segment (Call::suffix)
    Handler handler;
    int flags = 0;
};

const Route kRoutes[] = {
    {"POST", "admin/login", &Api::login, kOpen | kObjectBody},
    {"PUT", "admin/user/modify", &Api::modifyPassword, kObjectBody},
    {"GET", "admin/user/list", &Api::adminList},
    {"POST", "admin/user/add", &Api::adminAdd, kInstitutionAdminOnly | kObjectBody},
    {"PUT", "admin/user/edit", &Api::adminEdit, kInstitutionAdminOnly | kObjectBody},
    {"DELETE", "admin/user/delete", &Api::adminDelete, kInstitutionAdminOnly},
    {"GET", "statistics/overview", &Api::statisticsOverview},
    {"GET", "statistics/age/distribution", &Api::statisticsAge},
    {"GET", "statistics/assess/exercise", &Api::statisticsAssess},
    {"GET", "task/list", &Api::taskList},
    {"GET", "test/user/list", &Api::testUserList},
    {"DELETE", "test/user/batch/delete", &Api::testUserDelete},
    {"POST", "test/user/add", &Api::testUserAdd, kObjectBody},
    {"PUT", "test/user/edit", &Api::testUserEdit, kObjectBody},
    {"GET", "test/user/parents", &Api::testUserParents},
    {"GET", "region/parentCode", &Api::regionChildren},
    {"POST", "task/add", &Api::taskAdd, kObjectBody},
    {"GET", "device/subdevices/", &Api::deviceList},
    {"PUT", "task/enable", &Api::taskEnable, kObjectBody},
    // The simulator's own control (not a call of the central service): terminals on and busy.
    {"PUT", "simulator/terminals", &Api::simulatorTerminals, kObjectBody},
    // Tests' faults, answered only when the service was started with --test-faults.
    {"PUT", "simulator/faults", &Api::simulatorFaults, kObjectBody},
    {"PUT", "task/reject", &Api::taskReject, kObjectBody},
    {"DELETE", "task/delete", &Api::taskDelete},
    {"GET", "task/user/tasks", &Api::userTasks},
    {"GET", "exercise/list/", &Api::exerciseList},
    {"GET", "task/report/center", &Api::reportCenter},
    {"PUT", "task/scale/result", &Api::scaleResult, kObjectBody},
};

// Finds the route of a path; *pathKnown tells whether the path exists under another method.
const Route* findRoute(const QByteArray& method, const QString& apiPath, QString* suffix, bool* pathKnown)
{
    *pathKnown = false;
    // The scan goes on after a path matched under another method, so one path may have several
    // rows. GET admin/login matches the path but not POST: the result is nullptr with *pathKnown
    // true, which handle answers with 405 instead of 404.
    for (const Route& r : kRoutes) {
        const QString path = QString::fromLatin1(r.path);
        bool match = false;
        if (path.endsWith(QLatin1Char('/'))) {
            // "device/subdevices/c1" gives the suffix "c1"; "device/subdevices/" alone and
            // "device/subdevices/c1/x" match nothing.
            if (apiPath.startsWith(path) && apiPath.size() > path.size()
                && !apiPath.mid(path.size()).contains(QLatin1Char('/'))) {
                match = true;
                *suffix = apiPath.mid(path.size());
            }
        } else {
            match = apiPath == path;
        }
        if (!match)
            continue;
        *pathKnown = true;
        if (method == r.method)
            return &r;
    }
    return nullptr;
}

}  // namespace

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

qint64 todayStartMs() { return QDate::currentDate().startOfDay().toMSecsSinceEpoch(); }

// Keeps a NULL column apart from a real 0 in the answer.
QJsonValue nullableInt(const QVariant& v)
{
    return v.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(v.toLongLong());
}

QJsonObject pagedResult(const QJsonArray& rows, qint64 total)
{
    return QJsonObject{{QStringLiteral("rows"), rows}, {QStringLiteral("total"), total}};
}

QString sexLabel(int sex)
{
    switch (sex) {
    case 1: return QStringLiteral("男");
    case 2: return QStringLiteral("女");
    case 3: return QStringLiteral("未说明");
    default: return {};
    }
}

bool isValidConsoleId(const QString& id)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]{1,128}$"));
    return re.match(id).hasMatch();
}

Api::Api(const Settings& settings, const QString& filesRoot, Simulator* simulator)
    : m_settings(settings), m_filesRoot(filesRoot), m_simulator(simulator)
{
}

bool Api::writes(const QByteArray& method, const QString& apiPath)
{
    // Listing terminals creates them for a console seen for the first time.
    return method != "GET" || apiPath.startsWith(QLatin1String("device/subdevices/"));
}

// The HTTP status and the envelope's code are separate: unless a caller passes a status, even a
// failed envelope goes out as 200.
HttpResponse Api::envelopeResponse(const Envelope& e, int httpStatus)
{
    QJsonObject o{{QStringLiteral("code"), e.code}, {QStringLiteral("msg"), e.msg},
                  {QStringLiteral("data"), e.data}};
    HttpResponse r;
    r.status = httpStatus;
    r.body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    r.setHeader("Content-Type", "application/json;charset=utf-8");
    r.setHeader("Cache-Control", "no-store");
    return r;
}

// Fills *caller only on success. The table holds digests of tokens, so the token received is
// digested before the lookup.
bool Api::authenticate(const HttpRequest& request, Caller* caller)
{
    const QString token = QString::fromUtf8(request.header("jwttoken")).trimmed();
    if (token.isEmpty() || token.size() > 256)
        return false;
    // The account's status is part of the query, so disabling an account ends its access even
    // while an unexpired session row remains.
    Sql q("SELECT a.id, a.role_name FROM session s JOIN admin_user a ON a.id = s.admin_id "
          "WHERE s.token_hash = ? AND s.expires > ? AND a.status = 1");
    q.bind({tokenDigest(token), nowMs()});
    if (!q.exec() || !q.next())
        return false;
    caller->adminId = q.value(0).toLongLong();
    caller->roleName = q.value(1).toString();
    return true;
}

HttpResponse Api::handle(const HttpRequest& request, const QString& apiPath)
{
    QString suffix;
    bool pathKnown = false;
    const Route* route = findRoute(request.method, apiPath, &suffix, &pathKnown);
    if (!route) {
        if (pathKnown) {
            HttpResponse r = envelopeResponse(Envelope::fail(QStringLiteral("不支持的请求方法"), 405), 405);
            return r;
        }
        return envelopeResponse(Envelope::fail(QStringLiteral("接口不存在"), kNotFound), 404);
    }

    // Without --test-faults the faults' control does not exist.
    if (route->handler == &Api::simulatorFaults && !m_faults)
        return envelopeResponse(Envelope::fail(QStringLiteral("接口不存在"), kNotFound), 404);

    Call call;
    call.request = &request;
    call.suffix = suffix;
    call.query = Args::fromQuery(request.queryItems());
    // The session is checked before the body is parsed, so a caller without one gets 401 whatever
    // the body holds.
    if (!(route->flags & kOpen) && !authenticate(request, &call.caller))
        return envelopeResponse(Envelope::fail(QStringLiteral("登录状态已失效，请重新登录"), 401));

    // A body of nothing but white space counts as absent and becomes an empty object. It thus
    // passes the object check below, and the handler itself reports which fields are missing.
    if (!request.body.trimmed().isEmpty()) {
        QJsonParseError err{};
        call.document = QJsonDocument::fromJson(request.body, &err);
        if (err.error != QJsonParseError::NoError)
            return envelopeResponse(Envelope::fail(QStringLiteral("请求体不是有效的 JSON"), kBadRequest));
        if (call.document.isObject())
            call.body = Args(call.document.object());
    } else {
        call.document = QJsonDocument(QJsonObject());
    }
    // Needs the role name from authenticate, so this flag has no use together with kOpen, where
    // the role stays empty and is always refused.
    if ((route->flags & kInstitutionAdminOnly) && call.caller.roleName != QStringLiteral("机构管理员"))
        return envelopeResponse(Envelope::fail(QStringLiteral("无权限操作，仅机构管理员可管理账号"), kForbidden));
    if ((route->flags & kObjectBody) && !call.document.isObject())
        return envelopeResponse(Envelope::fail(QStringLiteral("请求体应为 JSON 对象"), kBadRequest));

    Envelope result;
    // An exception derived from std::exception ends this request only: its text goes to the log,
    // while the client gets a general message.
    try {
        result = (this->*route->handler)(call);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[ERROR] 处理请求失败: %s\n", e.what());
        result = Envelope::fail(QStringLiteral("服务器内部错误"), kServerError);
    }
    return envelopeResponse(result);
}

}  // namespace corvani::dev

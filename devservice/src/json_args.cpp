/*
 * Turns loosely typed request fields into checked values, for fields that come from a JSON body or
 * from query items. Query values are stored as JSON strings, so integer() takes digits in a string
 * as well as a JSON number. A failed read reports through fail() and hands back an empty result,
 * or the default in the paging methods, so callers have to look at failed() before they use the
 * values.
 */
#include "json_args.h"

#include <QJsonArray>
#include <climits>
#include <cmath>

namespace corvani::dev {

Args Args::fromQuery(const QHash<QString, QString>& items)
{
    QJsonObject o;
    for (auto it = items.cbegin(); it != items.cend(); ++it)
        o.insert(it.key(), it.value());
    return Args(o);
}

void Args::fail(const QString& message)
{
    // Later messages are dropped, so the order in which a handler reads its fields decides which
    // problem is reported.
    if (m_error.isEmpty())
        m_error = message;
}

QString Args::text(const char* key, const QString& label, bool required, int maxLength)
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    QString s;
    if (v.isString()) {
        s = v.toString().trimmed();
    } else if (!v.isUndefined() && !v.isNull()) {
        fail(QStringLiteral("%1格式不正确").arg(label));
        return {};
    }
    if (s.isEmpty() && required)
        fail(QStringLiteral("%1不能为空").arg(label));
    // Counted after trimming and in UTF-16 units, so a character outside the basic plane counts as
    // two.
    if (s.size() > maxLength) {
        fail(QStringLiteral("%1过长（最多%2个字符）").arg(label).arg(maxLength));
        return {};
    }
    return s;
}

std::optional<qint64> Args::integer(const char* key, const QString& label, bool required, qint64 min,
                                    qint64 max)
{
    const QJsonValue v = m_object.value(QLatin1String(key));
    std::optional<qint64> result;
    if (v.isDouble()) {
        const double d = v.toDouble();
        // A double holds whole numbers exactly up to 2^53, about 9.007e15; below this bound the
        // cast is exact. 1e16 is refused as a number, but its digits in a string go through
        // toLongLong.
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15) {
            fail(QStringLiteral("%1格式不正确").arg(label));
            return std::nullopt;
        }
        result = qint64(d);
    } else if (v.isString() && !v.toString().trimmed().isEmpty()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (!ok) {
            fail(QStringLiteral("%1格式不正确").arg(label));
            return std::nullopt;
        }
        result = n;
    } else if (!v.isUndefined() && !v.isNull() && !v.isString()) {
        fail(QStringLiteral("%1格式不正确").arg(label));
        return std::nullopt;
    }
    // Blank strings also end up here, since the branches above let them pass.
    if (!result) {
        if (required)
            fail(QStringLiteral("%1不能为空").arg(label));
        return std::nullopt;
    }
    if (*result < min || *result > max) {
        fail(QStringLiteral("%1超出范围").arg(label));
        return std::nullopt;
    }
    return result;
}

qint64 Args::page()
{
    // page=0 records an error and still yields 1, so the number alone does not show the failure.
    return integer("page", QStringLiteral("页码"), false, 1, 10'000'000).value_or(1);
}

qint64 Args::pageSize(qint64 fallback)
{
    return integer("pageSize", QStringLiteral("每页条数"), false, 1, 100).value_or(fallback);
}

}  // namespace corvani::dev

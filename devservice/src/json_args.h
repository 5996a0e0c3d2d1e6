// Reading request fields with type checks. The first problem found is kept as a Chinese message for
// the answer; later reads still return harmless defaults, so a handler can read everything and then
// check once.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace corvani::dev {

class Args {
public:
    Args() = default;
    explicit Args(QJsonObject object) : m_object(std::move(object)) {}
    static Args fromQuery(const QHash<QString, QString>& items);

    // Text: a JSON string (numbers are refused). Absent, null and "" count as empty.
    QString text(const char* key, const QString& label, bool required, int maxLength = 200);
    // Integer: a JSON number without fraction or a text of digits. Absent, null and "" give nullopt.
    std::optional<qint64> integer(const char* key, const QString& label, bool required,
                                  qint64 min = LLONG_MIN, qint64 max = LLONG_MAX);
    // Paging keys: page from 1, page size 1 to 100; both have defaults when empty.
    qint64 page();
    qint64 pageSize(qint64 fallback = 10);

    QJsonValue value(const char* key) const { return m_object.value(QLatin1String(key)); }
    const QJsonObject& object() const { return m_object; }

    void fail(const QString& message);
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

private:
    QJsonObject m_object;
    QString m_error;
};

}  // namespace corvani::dev

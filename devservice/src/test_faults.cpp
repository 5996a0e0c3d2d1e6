/*
 * Keeps a queue of faults per method and path under one mutex: arm() appends to it and take()
 * removes from its front.
 */
#include "test_faults.h"

namespace corvani::dev {

namespace {

QString key(const QByteArray& method, const QString& apiPath)
{
    // The method is put in upper case, so "post" and "POST" share a queue; the path must match
    // exactly.
    return QString::fromLatin1(method.toUpper()) + QLatin1Char(' ') + apiPath;
}

}  // namespace

void TestFaults::arm(const QByteArray& method, const QString& apiPath, Drop drop)
{
    if (drop == Drop::None)
        return;
    QMutexLocker lock(&m_mutex);
    m_armed[key(method, apiPath)].append(drop);
}

void TestFaults::clear()
{
    QMutexLocker lock(&m_mutex);
    m_armed.clear();
}

TestFaults::Drop TestFaults::take(const QByteArray& method, const QString& apiPath)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_armed.find(key(method, apiPath));
    if (it == m_armed.end())
        return Drop::None;
    const Drop drop = it->takeFirst();
    // Emptied queues are erased, so takeFirst() above always finds an entry.
    if (it->isEmpty())
        m_armed.erase(it);
    return drop;
}

TestFaults::Drop TestFaults::dropFromName(const QString& name)
{
    if (name == QLatin1String("request"))
        return Drop::Request;
    if (name == QLatin1String("answer"))
        return Drop::Answer;
    // Unknown names give None, which arm() ignores.
    return Drop::None;
}

}  // namespace corvani::dev

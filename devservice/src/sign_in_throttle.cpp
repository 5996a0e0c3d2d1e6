/*
 * Keeps a failure record per account and per address in one map, guarded by one mutex. admit()
 * first makes room, then reads both records, decides on refusal or delay, and only then counts the
 * attempt; succeeded() takes that count back, so it must follow the admit() of the same attempt.
 * The private helpers run with the lock already held.
 */
#include "sign_in_throttle.h"

#include <QMutexLocker>

#include <algorithm>
#include <iterator>
#include <vector>

namespace corvani::dev {

namespace {

QString accountKey(const QString& account) { return QStringLiteral("account:") + account; }
QString addressKey(const QString& address) { return QStringLiteral("address:") + address; }

}  // namespace

SignInThrottle::Record& SignInThrottle::record(const QString& key, qint64 nowMs)
{
    Record& r = m_records[key];
    // A refusal that has run out, or failures that lie far back, leave a clean slate.
    const bool refusalOver = r.refusedUntilMs != 0 && r.refusedUntilMs <= nowMs;
    // Without a refusal, 900000 ms (the default) since the last failure clear the count; a running
    // refusal is judged by its end alone.
    const bool stale = r.refusedUntilMs == 0 && r.failures > 0 && nowMs - r.lastFailureMs >= m_policy.refusalMs;
    if (refusalOver || stale)
        r = Record{};
    return r;
}

void SignInThrottle::forgetOld(qint64 nowMs)
{
    std::erase_if(m_records, [&](const auto& entry) {
        const Record& r = entry.second;
        return r.refusedUntilMs <= nowMs && (r.failures == 0 || nowMs - r.lastFailureMs >= m_policy.refusalMs);
    });
    if (m_records.size() < size_t(m_policy.maxTracked))
        return;
    // Still full of live records: drop the older half rather than grow without bound.
    std::vector<qint64> ages;
    ages.reserve(m_records.size());
    for (const auto& entry : m_records)
        ages.push_back(entry.second.lastFailureMs);
    std::nth_element(ages.begin(), ages.begin() + ages.size() / 2, ages.end());
    // Ties with the median go too, so at least half of the records are dropped, even ones still
    // refused.
    const qint64 median = ages[ages.size() / 2];
    std::erase_if(m_records, [&](const auto& entry) { return entry.second.lastFailureMs <= median; });
}

qint64 SignInThrottle::delayFor(int failures, int free) const
{
    if (failures < free)
        return 0;
    // With the default 1000 ms and 3 free failures, a count of 3 gives 1000, 4 gives 2000 and 5
    // gives 4000. Capping the shift at 20 keeps it from overflowing.
    const int doublings = std::min(failures - free, 20);
    return std::min(m_policy.firstDelayMs << doublings, m_policy.maxDelayMs);
}

SignInVerdict SignInThrottle::admit(const QString& account, const QString& address, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    // One call can add two records. Room is made before any reference is taken, because
    // forgetOld() could erase the record behind it; the insertions below leave references valid.
    if (m_records.size() + 2 > size_t(m_policy.maxTracked))
        forgetOld(nowMs);
    Record& addressRecord = record(addressKey(address), nowMs);
    Record* byAccount = account.isEmpty() ? nullptr : &record(accountKey(account), nowMs);

    SignInVerdict verdict;
    const qint64 refusedUntil = std::max(addressRecord.refusedUntilMs, byAccount ? byAccount->refusedUntilMs : 0);
    if (refusedUntil > nowMs) {
        verdict.refused = true;
        verdict.retryAfterMs = refusedUntil - nowMs;
        return verdict;
    }
    verdict.delayMs = std::max(delayFor(addressRecord.failures, m_policy.freeAddressFailures),
                               byAccount ? delayFor(byAccount->failures, m_policy.freeAccountFailures) : 0);

    const auto count = [&](Record& r, int limit) {
        r.failures += 1;
        r.lastFailureMs = nowMs;
        // By default the sixth counted attempt of an account is still admitted, but sets the
        // refusal that meets the seventh.
        if (r.failures >= limit)
            r.refusedUntilMs = nowMs + m_policy.refusalMs;
    };
    count(addressRecord, m_policy.addressLimit);
    if (byAccount)
        count(*byAccount, m_policy.accountLimit);
    return verdict;
}

void SignInThrottle::succeeded(const QString& account, const QString& address, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    // Clears the account's refusal as well, such as one this very attempt set by reaching the
    // limit.
    m_records.erase(accountKey(account));
    const auto it = m_records.find(addressKey(address));
    if (it == m_records.end() || it->second.failures == 0)
        return;
    // Only attempts admitted after this one began can have refused the address meanwhile; without
    // this attempt's count they may no longer reach the limit.
    Record& r = it->second;
    r.failures -= 1;
    if (r.failures < m_policy.addressLimit)
        r.refusedUntilMs = 0;
    (void)nowMs;
}

size_t SignInThrottle::trackedCount()
{
    QMutexLocker lock(&m_mutex);
    return m_records.size();
}

}  // namespace corvani::dev

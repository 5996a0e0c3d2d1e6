// Slows down and then refuses sign-ins that keep failing, per account name and per client address.
//
// Every attempt counts as a failure when it is admitted, so that a burst of attempts sent at once is
// throttled as it arrives and not only after its password checks have finished; a successful sign-in
// takes its own attempt back and clears the account's failures. Past a few failures each attempt
// waits a growing delay before its password is checked; past a limit the account or the address is
// refused for a while, and once that time is over it starts afresh, so the right password is never
// locked out for good. Failures older than the refusal time are forgotten. Thread-safe.
#pragma once

#include <QHashFunctions>
#include <QMutex>
#include <QString>

#include <unordered_map>

namespace corvani::dev {

struct SignInPolicy {
    int freeAccountFailures = 3;     // failures of one account before its attempts are delayed
    int freeAddressFailures = 10;    // the same for one client address (several operators share one)
    qint64 firstDelayMs = 1000;      // the first delay; each further failure doubles it
    qint64 maxDelayMs = 8000;
    int accountLimit = 6;            // failures that get the account refused
    int addressLimit = 30;           // failures that get the address refused
    qint64 refusalMs = 15 * 60 * 1000;
    int maxTracked = 10000;          // names and addresses remembered at most (oldest dropped first)
};

struct SignInVerdict {
    bool refused = false;
    qint64 delayMs = 0;       // wait this long before checking the password
    qint64 retryAfterMs = 0;  // when refused: time until attempts are admitted again
};

class SignInThrottle {
public:
    explicit SignInThrottle(SignInPolicy policy = {}) : m_policy(policy) {}

    // Decides on an attempt (an empty account name counts against the address only) and, unless it is
    // refused, counts it as a failure until `succeeded` takes it back.
    SignInVerdict admit(const QString& account, const QString& address, qint64 nowMs);
    void succeeded(const QString& account, const QString& address, qint64 nowMs);

    const SignInPolicy& policy() const { return m_policy; }
    // Account names and addresses remembered now.
    size_t trackedCount();

private:
    struct Record {
        int failures = 0;
        qint64 lastFailureMs = 0;
        qint64 refusedUntilMs = 0;
    };
    Record& record(const QString& key, qint64 nowMs);  // references stay valid until forgetOld
    qint64 delayFor(int failures, int free) const;
    void forgetOld(qint64 nowMs);

    const SignInPolicy m_policy;
    QMutex m_mutex;
    struct KeyHash {
        size_t operator()(const QString& key) const { return qHash(key); }
    };
    std::unordered_map<QString, Record, KeyHash> m_records;  // "account:<name>" and "address:<ip>"
};

}  // namespace corvani::dev

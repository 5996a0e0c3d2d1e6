// Caps on open connections, in total and per client address, so that one client cannot hold every
// socket of the service. Thread-safe.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvani::dev {

class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter> {
public:
    // Held by a connection for as long as it counts against the caps; released when destroyed.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { release(); }

        void release();
        explicit operator bool() const { return m_owner != nullptr; }

    private:
        friend class ConnectionLimiter;
        Ticket(std::shared_ptr<ConnectionLimiter> owner, std::string address)
            : m_owner(std::move(owner)), m_address(std::move(address)) {}
        std::shared_ptr<ConnectionLimiter> m_owner;
        std::string m_address;
    };

    static std::shared_ptr<ConnectionLimiter> create(int maxTotal, int maxPerAddress);

    // A ticket for one more connection from the address, or an empty one when a cap is reached.
    Ticket tryAcquire(const std::string& address);
    int active() const;

private:
    ConnectionLimiter(int maxTotal, int maxPerAddress) : m_maxTotal(maxTotal), m_maxPerAddress(maxPerAddress) {}
    void release(const std::string& address);

    const int m_maxTotal;
    const int m_maxPerAddress;
    mutable std::mutex m_mutex;
    int m_total = 0;
    std::map<std::string, int> m_perAddress;
};

}  // namespace corvani::dev

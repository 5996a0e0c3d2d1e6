/*
 * Counts open connections under one mutex and hands out a move-only ticket for each one admitted.
 * tryAcquire checks both caps and raises both counts in one locked step, and the ticket's release
 * lowers them again. A ticket shares ownership of the limiter, so the limiter outlives its
 * tickets.
 */
#include "connection_limiter.h"

namespace corvani::dev {

ConnectionLimiter::Ticket::Ticket(Ticket&& other) noexcept
    : m_owner(std::move(other.m_owner)), m_address(std::move(other.m_address))
{
    other.m_owner.reset();
}

ConnectionLimiter::Ticket& ConnectionLimiter::Ticket::operator=(Ticket&& other) noexcept
{
    if (this != &other) {
        // Gives back the slot this ticket already holds, which would otherwise stay counted after
        // the overwrite.
        release();
        m_owner = std::move(other.m_owner);
        m_address = std::move(other.m_address);
        other.m_owner.reset();
    }
    return *this;
}

void ConnectionLimiter::Ticket::release()
{
    if (m_owner) {
        m_owner->release(m_address);
        m_owner.reset();
    }
}

std::shared_ptr<ConnectionLimiter> ConnectionLimiter::create(int maxTotal, int maxPerAddress)
{
    return std::shared_ptr<ConnectionLimiter>(new ConnectionLimiter(maxTotal, maxPerAddress));
}

ConnectionLimiter::Ticket ConnectionLimiter::tryAcquire(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    if (m_total >= m_maxTotal)
        return {};
    int& count = m_perAddress[address];
    if (count >= m_maxPerAddress)
        return {};
    ++count;
    ++m_total;
    return Ticket(shared_from_this(), address);
}

void ConnectionLimiter::release(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_perAddress.find(address);
    // Dropping an address at zero keeps the map from growing with past clients.
    if (it != m_perAddress.end() && --it->second <= 0)
        m_perAddress.erase(it);
    --m_total;
}

int ConnectionLimiter::active() const
{
    std::lock_guard lock(m_mutex);
    return m_total;
}

}  // namespace corvani::dev

// Token buckets keyed by caller (an address, a client slot): each key may act in a burst, then
// at a steady rate. Optionally a key that finds its bucket empty is blocked for a while, and
// the number of keys tracked at once is bounded. Time is passed in, so the owner decides which
// clock counts and tests need no sleeps. Not locked: an owner shared between threads locks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace Corvane3D {

struct tTokenBucketLimits
{
    // Actions a full bucket allows at once (at least 1).
    double m_dBurst = 1.0;
    // How fast actions come back.
    double m_dRatePerSecond = 1.0;
    // A take that finds the bucket empty blocks the key for this long (0: no block). While
    // blocked nothing is taken or counted.
    uint64_t m_BlockMs = 0;
    // Keys tracked at once; full buckets are forgotten first (they lose nothing by it).
    size_t m_MaxKeys = 4096;
    // When only buckets in use remain: true evicts the unblocked key seen longest ago; false
    // refuses the new key instead, so that a flood of new keys costs no walk of the table.
    bool m_bEvictWhenFull = true;
};

enum eTokenTake
{
    TOKEN_TAKEN,
    TOKEN_REFUSED,
    // Refused, and this take started the key's block.
    TOKEN_BLOCK_STARTED,
};

template <typename Key, typename Hash = std::hash<Key>>
class CTokenBuckets
{
public:
    explicit CTokenBuckets(const tTokenBucketLimits& limits = tTokenBucketLimits()) { SetLimits(limits); }

    // New limits apply to buckets made from now on.
    void SetLimits(const tTokenBucketLimits& limits)
    {
        m_Limits = limits;
        m_Limits.m_dBurst = std::max(m_Limits.m_dBurst, 1.0);
        m_dRatePerMs = std::max(m_Limits.m_dRatePerSecond, 0.0) / 1000.0;
    }
    const tTokenBucketLimits& GetLimits() const { return m_Limits; }

    // One action of the key.
    eTokenTake Take(const Key& key, uint64_t nowMs)
    {
        tBucket* pBucket = FindOrAdd(key, nowMs);
        if (!pBucket)
            return TOKEN_REFUSED;
        pBucket->m_LastSeenMs = std::max(pBucket->m_LastSeenMs, nowMs);
        if (nowMs < pBucket->m_BlockedUntilMs)
            return TOKEN_REFUSED;
        Refill(*pBucket, nowMs);
        if (pBucket->m_dTokens >= 1.0)
        {
            pBucket->m_dTokens -= 1.0;
            return TOKEN_TAKEN;
        }
        if (m_Limits.m_BlockMs == 0)
            return TOKEN_REFUSED;
        // The block is a fresh start: afterwards the key has its whole burst again.
        pBucket->m_BlockedUntilMs = nowMs + m_Limits.m_BlockMs;
        pBucket->m_dTokens = m_Limits.m_dBurst;
        pBucket->m_RefilledMs = pBucket->m_BlockedUntilMs;
        return TOKEN_BLOCK_STARTED;
    }

    bool IsBlocked(const Key& key, uint64_t nowMs) const
    {
        auto found = m_Buckets.find(key);
        return found != m_Buckets.end() && nowMs < found->second.m_BlockedUntilMs;
    }

    // True when the key's bucket has refilled completely (an unknown key's is full): the
    // caller is back within its limits.
    bool IsFull(const Key& key, uint64_t nowMs)
    {
        auto found = m_Buckets.find(key);
        if (found == m_Buckets.end())
            return true;
        Refill(found->second, nowMs);
        return IsFull(found->second, nowMs);
    }

    // The key starts again with a full bucket.
    void Forget(const Key& key) { m_Buckets.erase(key); }
    void Clear() { m_Buckets.clear(); }
    size_t GetTrackedCount() const { return m_Buckets.size(); }

private:
    struct tBucket
    {
        double m_dTokens;
        uint64_t m_RefilledMs;
        uint64_t m_LastSeenMs;
        uint64_t m_BlockedUntilMs;
    };

    // A clock that goes backwards gives nothing back and takes nothing away.
    void Refill(tBucket& bucket, uint64_t nowMs) const
    {
        if (nowMs <= bucket.m_RefilledMs)
            return;
        bucket.m_dTokens =
            std::min(m_Limits.m_dBurst, bucket.m_dTokens + static_cast<double>(nowMs - bucket.m_RefilledMs) * m_dRatePerMs);
        bucket.m_RefilledMs = nowMs;
    }

    bool IsFull(const tBucket& bucket, uint64_t nowMs) const
    {
        if (nowMs < bucket.m_BlockedUntilMs)
            return false;
        double dRefill = nowMs > bucket.m_RefilledMs ? static_cast<double>(nowMs - bucket.m_RefilledMs) * m_dRatePerMs : 0.0;
        return bucket.m_dTokens + dRefill >= m_Limits.m_dBurst;
    }

    tBucket* FindOrAdd(const Key& key, uint64_t nowMs)
    {
        auto found = m_Buckets.find(key);
        if (found != m_Buckets.end())
            return &found->second;
        if (m_Buckets.size() >= m_Limits.m_MaxKeys && !MakeRoom(nowMs))
            return nullptr;
        return &m_Buckets.emplace(key, tBucket{m_Limits.m_dBurst, nowMs, nowMs, 0}).first->second;
    }

    // Forgets full buckets, at most once a second so that a flood of new keys cannot make
    // every take walk the table; then, if allowed, the unblocked key seen longest ago.
    bool MakeRoom(uint64_t nowMs)
    {
        if (nowMs - m_LastPruneMs >= 1000 || nowMs < m_LastPruneMs)
        {
            m_LastPruneMs = nowMs;
            for (auto it = m_Buckets.begin(); it != m_Buckets.end();)
                it = IsFull(it->second, nowMs) ? m_Buckets.erase(it) : std::next(it);
        }
        if (m_Buckets.size() < m_Limits.m_MaxKeys)
            return true;
        if (!m_Limits.m_bEvictWhenFull)
            return false;
        auto stalest = m_Buckets.end();
        for (auto it = m_Buckets.begin(); it != m_Buckets.end(); ++it)
        {
            if (nowMs < it->second.m_BlockedUntilMs)
                continue;
            if (stalest == m_Buckets.end() || it->second.m_LastSeenMs < stalest->second.m_LastSeenMs)
                stalest = it;
        }
        if (stalest == m_Buckets.end())
            return false;
        m_Buckets.erase(stalest);
        return true;
    }

    tTokenBucketLimits m_Limits;
    double m_dRatePerMs = 0.0;
    std::unordered_map<Key, tBucket, Hash> m_Buckets;
    uint64_t m_LastPruneMs = 0;
};

} // namespace Corvane3D

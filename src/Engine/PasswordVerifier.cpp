#include "Engine/PasswordVerifier.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "Engine/Password.h"

namespace Corvane3D {

struct CPasswordVerifier::tState
{
    struct tCheck
    {
        std::string m_Candidate;
        std::string m_Stored;
        Completion m_OnDone;
        bool m_bMatches = false;
        eLane m_Lane = LANE_FIRST;
        std::function<void()> m_OnDropped;
        bool m_bDropped = false;
    };

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<tCheck> m_Queued;   // waiting for the worker
    std::deque<tCheck> m_Later;    // waiting for the worker behind m_Queued
    size_t m_LaterPending = 0;     // in m_Later, running or finished
    std::deque<tCheck> m_Finished; // waiting for the main thread
    std::deque<tCheck> m_Dropped;  // made room for newer ones; waiting for the main thread
    size_t m_Running = 0;
    size_t m_MaxPending = 0;
    bool m_bStopping = false;
    std::thread m_Worker;

    size_t Pending() const { return m_Queued.size() + m_Later.size() + m_Running + m_Finished.size(); }

    void WorkerMain()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        for (;;)
        {
            m_Wake.wait(lock, [this] { return m_bStopping || !m_Queued.empty() || !m_Later.empty(); });
            if (m_bStopping)
                return;
            std::deque<tCheck>& lane = m_Queued.empty() ? m_Later : m_Queued;
            tCheck check = std::move(lane.front());
            lane.pop_front();
            ++m_Running;
            lock.unlock();
            check.m_bMatches = VerifyPassword(check.m_Candidate.c_str(), check.m_Stored.c_str());
            // The candidate is a secret: do not keep it longer than needed.
            std::fill(check.m_Candidate.begin(), check.m_Candidate.end(), '\0');
            lock.lock();
            --m_Running;
            m_Finished.push_back(std::move(check));
        }
    }
};

CPasswordVerifier::CPasswordVerifier(size_t maxPending) : m_pState(std::make_unique<tState>())
{
    m_pState->m_MaxPending = maxPending;
    m_pState->m_Worker = std::thread([this] {
        pthread_setname_np(pthread_self(), "PasswordCheck");
        m_pState->WorkerMain();
    });
}

CPasswordVerifier::~CPasswordVerifier()
{
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        m_pState->m_bStopping = true;
    }
    m_pState->m_Wake.notify_all();
    if (m_pState->m_Worker.joinable())
        m_pState->m_Worker.join();
}

bool CPasswordVerifier::Verify(const char* szCandidate, const char* szStored, Completion onDone, eLane lane,
    std::function<void()> onDropped)
{
    if (!onDone)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        tState& state = *m_pState;
        if (state.m_bStopping)
            return false;
        if (state.Pending() >= state.m_MaxPending)
        {
            if (lane != LANE_FIRST || state.m_Queued.empty() || !state.m_Queued.back().m_OnDropped)
                return false;
            tState::tCheck dropped = std::move(state.m_Queued.back());
            state.m_Queued.pop_back();
            std::fill(dropped.m_Candidate.begin(), dropped.m_Candidate.end(), '\0');
            dropped.m_bDropped = true;
            state.m_Dropped.push_back(std::move(dropped));
            if (state.Pending() >= state.m_MaxPending)
                return false;
        }
        if (lane == LANE_LATER && state.m_LaterPending >= state.m_MaxPending / 2)
            return false;
        tState::tCheck check;
        check.m_Candidate = szCandidate ? szCandidate : "";
        check.m_Stored = szStored ? szStored : "";
        check.m_OnDone = std::move(onDone);
        check.m_Lane = lane;
        check.m_OnDropped = std::move(onDropped);
        if (lane == LANE_LATER)
        {
            ++state.m_LaterPending;
            state.m_Later.push_back(std::move(check));
        }
        else
            state.m_Queued.push_front(std::move(check));
    }
    m_pState->m_Wake.notify_one();
    return true;
}

void CPasswordVerifier::RunCompletions()
{
    // Called every frame: most frames have nothing to run, and an empty deque still costs
    // two allocations, so it is only made when there is work.
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        if (m_pState->m_Finished.empty() && m_pState->m_Dropped.empty())
            return;
    }
    std::deque<tState::tCheck> finished;
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        finished.swap(m_pState->m_Finished);
        for (tState::tCheck& check : m_pState->m_Dropped)
            finished.push_back(std::move(check));
        m_pState->m_Dropped.clear();
        for (const tState::tCheck& check : finished)
            m_pState->m_LaterPending -= check.m_Lane == LANE_LATER ? 1 : 0;
    }
    for (tState::tCheck& check : finished)
    {
        if (check.m_bDropped)
            check.m_OnDropped();
        else
            check.m_OnDone(check.m_bMatches);
    }
}

size_t CPasswordVerifier::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
    return m_pState->Pending();
}

} // namespace Corvane3D

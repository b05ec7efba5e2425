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
    };

    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    std::deque<tCheck> m_Queued;   // waiting for the worker
    std::deque<tCheck> m_Later;    // waiting for the worker behind m_Queued
    size_t m_LaterPending = 0;     // in m_Later, running or finished
    std::deque<tCheck> m_Finished; // waiting for the main thread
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

bool CPasswordVerifier::Verify(const char* szCandidate, const char* szStored, Completion onDone, eLane lane)
{
    if (!onDone)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        tState& state = *m_pState;
        if (state.m_bStopping)
            return false;
        if (state.Pending() >= state.m_MaxPending)
            return false;
        if (lane == LANE_LATER && state.m_LaterPending >= state.m_MaxPending / 2)
            return false;
        tState::tCheck check;
        check.m_Candidate = szCandidate ? szCandidate : "";
        check.m_Stored = szStored ? szStored : "";
        check.m_OnDone = std::move(onDone);
        check.m_Lane = lane;
        if (lane == LANE_LATER)
        {
            ++state.m_LaterPending;
            state.m_Later.push_back(std::move(check));
        }
        else
            state.m_Queued.push_back(std::move(check));
    }
    m_pState->m_Wake.notify_one();
    return true;
}

void CPasswordVerifier::RunCompletions()
{
    std::deque<tState::tCheck> finished;
    {
        std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
        finished.swap(m_pState->m_Finished);
        for (const tState::tCheck& check : finished)
            m_pState->m_LaterPending -= check.m_Lane == LANE_LATER ? 1 : 0;
    }
    for (tState::tCheck& check : finished)
        check.m_OnDone(check.m_bMatches);
}

size_t CPasswordVerifier::GetPendingCount() const
{
    std::lock_guard<std::mutex> lock(m_pState->m_Mutex);
    return m_pState->Pending();
}

} // namespace Corvane3D

// Checks passwords against bcrypt hashes on a worker thread. A check costs tens of
// milliseconds by design, so doing it on the main thread lets anyone with a wrong password
// stall every frame; the main thread instead queues a check and later runs its completion.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace Corvane3D {

class CPasswordVerifier
{
public:
    // Runs on the main thread (inside RunCompletions) with the result of one check.
    using Completion = std::function<void(bool bMatches)>;

    // Checks from callers that recently gave a wrong password wait behind everyone else's, and
    // may hold at most half of the room, so that a flood of wrong passwords cannot keep a
    // right one waiting.
    enum eLane
    {
        LANE_FIRST,
        LANE_LATER,
    };

    // At most maxPending checks wait or run at once; more are refused so that a flood cannot
    // queue unbounded work.
    explicit CPasswordVerifier(size_t maxPending = 64);
    // Stops and joins the worker; completions not yet run are dropped.
    ~CPasswordVerifier();
    CPasswordVerifier(const CPasswordVerifier&) = delete;
    CPasswordVerifier& operator=(const CPasswordVerifier&) = delete;

    // Main thread: queues a check of szCandidate against the stored hash szStored. False
    // (and the completion is never run) when too many checks are pending or no worker runs.
    // The first lane is served newest first, and when all room is taken a check for it makes
    // room by dropping the oldest waiting one in its lane: that one's onDropped runs instead of
    // its completion (a flood from many new addresses cannot keep the newest caller waiting).
    bool Verify(const char* szCandidate, const char* szStored, Completion onDone, eLane lane = LANE_FIRST,
        std::function<void()> onDropped = nullptr);
    // Main thread, once per frame: runs the completions of finished checks, in finishing order.
    // Completions must not assume the thing they check still exists: capture an id, not a pointer.
    void RunCompletions();
    // Checks queued or running whose completion has not run yet.
    size_t GetPendingCount() const;

private:
    struct tState;
    std::unique_ptr<tState> m_pState;
};

} // namespace Corvane3D

#include "disc/bounded_probe.h"

#include "common/thread_name.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

struct ProbeAnswer {
    bool done = false;
    DiscKind result = DiscKind::None;
};

namespace {
// The probes still running, by key. Never destroyed: a probe thread that
// outlives main still finds it when it ends.
struct Running {
    std::mutex mutex;
    std::condition_variable finished;
    std::map<std::string, ProbeHandle> probes;
};

Running& running()
{
    static Running* state = new Running;
    return *state;
}

// startProbe with the state's lock held.
ProbeHandle startLocked(Running& state, const std::string& key, std::function<DiscKind()> probe)
{
    ProbeHandle& slot = state.probes[key];
    if (slot) return slot;
    auto answer = std::make_shared<ProbeAnswer>();
    try {
        std::thread([&state, key, answer, probe = std::move(probe)] {
            nameThisThread("DiscProbe");
            DiscKind result = DiscKind::None;
            try {
                result = probe();
            } catch (...) {
                // An answer that cannot be had is no disc.
            }
            std::lock_guard done(state.mutex);
            answer->result = result;
            answer->done = true;
            const auto it = state.probes.find(key);
            if (it != state.probes.end() && it->second == answer) state.probes.erase(it);
            state.finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        state.probes.erase(key);
        return nullptr;
    }
    slot = answer;
    return answer;
}
}  // namespace

ProbeHandle startProbe(const std::string& key, std::function<DiscKind()> probe)
{
    Running& state = running();
    std::lock_guard lock(state.mutex);
    return startLocked(state, key, std::move(probe));
}

bool probeFinished(const ProbeHandle& handle, DiscKind& kind)
{
    if (!handle) return false;
    std::lock_guard lock(running().mutex);
    if (!handle->done) return false;
    kind = handle->result;
    return true;
}

DiscKind probeWithin(const std::string& key, std::chrono::milliseconds deadline, std::function<DiscKind()> probe)
{
    Running& state = running();
    std::unique_lock lock(state.mutex);
    const ProbeHandle answer = startLocked(state, key, std::move(probe));
    if (!answer) return DiscKind::None;
    state.finished.wait_for(lock, deadline, [&] { return answer->done; });
    return answer->done ? answer->result : DiscKind::None;
}

#include "disc/bounded_probe.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {
struct Pending {
    bool done = false;
    DiscKind result = DiscKind::None;
};

// The probes still running, by key. Never destroyed: a probe thread that
// outlives main still finds it when it ends.
struct Running {
    std::mutex mutex;
    std::condition_variable finished;
    std::map<std::string, std::shared_ptr<Pending>> probes;
};

Running& running()
{
    static Running* state = new Running;
    return *state;
}
}  // namespace

DiscKind probeWithin(const std::string& key, std::chrono::milliseconds deadline, std::function<DiscKind()> probe)
{
    Running& state = running();
    std::unique_lock lock(state.mutex);
    std::shared_ptr<Pending>& slot = state.probes[key];
    if (!slot) {
        auto pending = std::make_shared<Pending>();
        try {
            std::thread([&state, key, pending, probe = std::move(probe)] {
                DiscKind result = DiscKind::None;
                try {
                    result = probe();
                } catch (...) {
                    // An answer that cannot be had is no disc.
                }
                std::lock_guard done(state.mutex);
                pending->result = result;
                pending->done = true;
                const auto it = state.probes.find(key);
                if (it != state.probes.end() && it->second == pending) state.probes.erase(it);
                state.finished.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            state.probes.erase(key);
            return DiscKind::None;
        }
        slot = pending;
    }
    const std::shared_ptr<Pending> pending = slot;
    state.finished.wait_for(lock, deadline, [&] { return pending->done; });
    return pending->done ? pending->result : DiscKind::None;
}

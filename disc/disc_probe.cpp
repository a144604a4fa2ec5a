#include "disc/disc_probe.h"

#include <utility>

void DiscProbe::start(const std::filesystem::path& path, std::chrono::milliseconds deadline, Clock::time_point now)
{
    DiscDetectionPlan plan = planDiscDetection(path);
    if (plan.probe) {
        startWith(path, plan.key, std::move(plan.probe), deadline, now);
        return;
    }
    drop();
    path_ = path;
    answer_ = plan.known;
    active_ = true;
}

void DiscProbe::startWith(const std::filesystem::path& path, const std::string& key, std::function<DiscKind()> probe,
                          std::chrono::milliseconds deadline, Clock::time_point now)
{
    drop();
    path_ = path;
    active_ = true;
    deadline_ = now + deadline;
    handle_ = startProbe(key, std::move(probe));
    if (!handle_) answer_ = DiscKind::None;
}

std::optional<DiscKind> DiscProbe::poll(Clock::time_point now)
{
    if (!active_ || answer_) return answer_;
    DiscKind kind = DiscKind::None;
    if (probeFinished(handle_, kind)) {
        answer_ = kind;
    } else if (now >= deadline_) {
        // A drive that takes longer counts as no disc this time; its worker
        // goes on alone, and a later detection of it takes over its answer.
        answer_ = DiscKind::None;
    }
    if (answer_) handle_.reset();
    return answer_;
}

void DiscProbe::drop()
{
    handle_.reset();
    answer_.reset();
    path_.clear();
    active_ = false;
}

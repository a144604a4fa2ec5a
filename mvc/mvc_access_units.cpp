/*
 * Joins consecutive packets of the same or no timestamp into one buffer; add hands out the
 * finished unit when a new time arrives, and finish hands out the last one.
 */
#include "mvc/mvc_access_units.h"

extern "C" {
#include <libavutil/avutil.h>
}

bool MvcAccessUnits::add(int64_t pts, const uint8_t* data, size_t size, std::optional<Unit>& closed)
{
    closed.reset();
    if (pts == AV_NOPTS_VALUE || (pending_ && pending_->first == pts)) {
        if (!pending_) return true;  // nothing to continue
        // The stored unit is never above the limit, so this subtraction cannot wrap, while adding
        // the two sizes could.
        if (size > kMaxUnitBytes - pending_->second.size()) {
            pending_.reset();
            return false;
        }
        pending_->second.insert(pending_->second.end(), data, data + size);
        return true;
    }
    if (size > kMaxUnitBytes) {
        pending_.reset();
        return false;
    }
    closed = std::move(pending_);
    pending_ = Unit{pts, std::vector<uint8_t>(data, data + size)};
    return true;
}

std::optional<MvcAccessUnits::Unit> MvcAccessUnits::finish()
{
    std::optional<Unit> unit = std::move(pending_);
    pending_.reset();
    return unit;
}

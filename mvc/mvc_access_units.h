#pragma once
// Dependent-view access units put together from demuxed packets: the
// transport stream can carry one access unit in several packets, and the
// presentation time groups them (a packet without one continues the unit
// before it). No unit grows above 4 MiB.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class MvcAccessUnits {
public:
    static constexpr size_t kMaxUnitBytes = 4u << 20;
    using Unit = std::pair<int64_t, std::vector<uint8_t>>;

    // Adds one packet (`pts` AV_NOPTS_VALUE when it has none). A packet of
    // another time than the unit being put together closes that unit, which
    // comes out in `closed`. False when the unit would grow above the limit;
    // the units in hand are then dropped.
    bool add(int64_t pts, const uint8_t* data, size_t size, std::optional<Unit>& closed);
    // The unit being put together, if any (at the end of the clip).
    std::optional<Unit> finish();
    void clear() { pending_.reset(); }

private:
    std::optional<Unit> pending_;
};

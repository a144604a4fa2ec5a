#include "disc/dvd_title_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int bcd(uint8_t byte) { return (byte >> 4) * 10 + (byte & 0x0f); }

// The title's part-of-title unit, or null when the title set does not list it.
const ttu_t* titleUnit(const ifo_handle_t& vts, int vtsTitle)
{
    const vts_ptt_srpt_t* ptt = vts.vts_ptt_srpt;
    if (!ptt || !ptt->title || vtsTitle < 1 || vtsTitle > ptt->nr_of_srpts) return nullptr;
    return &ptt->title[vtsTitle - 1];
}

// The programme chain of the unit's first part, or null when it is missing.
const pgc_t* firstPartChain(const ifo_handle_t& vts, const ttu_t& unit, int* pgcnOut = nullptr)
{
    if (unit.nr_of_ptts < 1 || !unit.ptt || !vts.vts_pgcit || !vts.vts_pgcit->pgci_srp) return nullptr;
    const int pgcn = unit.ptt[0].pgcn;
    if (pgcn < 1 || pgcn > vts.vts_pgcit->nr_of_pgci_srp) return nullptr;
    if (pgcnOut) *pgcnOut = pgcn;
    return vts.vts_pgcit->pgci_srp[pgcn - 1].pgc;
}

// Programme chain `pgcn` of the title set, or null when it is not there.
const pgc_t* chainNumber(const ifo_handle_t& vts, int pgcn)
{
    if (!vts.vts_pgcit || !vts.vts_pgcit->pgci_srp) return nullptr;
    if (pgcn < 1 || pgcn > vts.vts_pgcit->nr_of_pgci_srp) return nullptr;
    return vts.vts_pgcit->pgci_srp[pgcn - 1].pgc;
}

struct TitleChain {
    int pgcn = 0;
    const pgc_t* pgc = nullptr;
    double start = 0;  // title time at which the chain begins
};

// The programme chains a title plays, each once, in the order its parts
// first name them (a title may give each chapter a chain of its own), with
// the title time each begins at. Empty when the first part's chain is
// missing; parts naming a missing chain add none.
std::vector<TitleChain> titleChains(const ifo_handle_t& vts, const ttu_t& unit)
{
    std::vector<TitleChain> chains;
    if (!firstPartChain(vts, unit)) return chains;
    double at = 0;
    for (int j = 0; j < unit.nr_of_ptts; ++j) {
        const int pgcn = unit.ptt[j].pgcn;
        const pgc_t* pgc = chainNumber(vts, pgcn);
        if (!pgc) continue;
        const bool listed =
            std::any_of(chains.begin(), chains.end(), [&](const TitleChain& c) { return c.pgcn == pgcn; });
        if (listed) continue;
        chains.push_back({pgcn, pgc, at});
        at += dvdTimeToSeconds(pgc->playback_time);
    }
    return chains;
}

// The two-letter code of a stream attribute, or "" when the attribute
// names no language. Language codes are letters; other bytes (a NUL,
// control characters of a damaged IFO) would end up in the track names.
std::string attributeLanguage(unsigned langType, uint16_t langCode)
{
    if (langType != 1 || langCode == 0) return {};
    const std::string code{static_cast<char>(langCode >> 8), static_cast<char>(langCode & 0xff)};
    if (!isLetter(code[0]) || !isLetter(code[1])) return {};
    return code;
}

// The demuxer's id of audio stream `number` in the format's substream
// range, or -1 for a format the VOBs cannot carry.
int audioStreamId(unsigned format, int number)
{
    switch (format) {
    case 0: return 0x80 + number;   // AC-3
    case 2:                         // MPEG-1 audio
    case 3: return 0x1C0 + number;  // MPEG-2 audio with extension
    case 4: return 0xA0 + number;   // LPCM
    case 6: return 0x88 + number;   // DTS
    default: return -1;
    }
}

// Drops the streams without a language from a table of ids; they stay in
// it while it is filled so that their numbers are not taken by another.
void dropUnnamed(std::map<uint16_t, std::string>& byId)
{
    std::erase_if(byId, [](const auto& entry) { return entry.second.empty(); });
}

void fillAudio(DvdTitle& row, const pgc_t& pgc, const vtsi_mat_t* mat)
{
    if (!mat || mat->nr_of_vts_audio_streams < 1) return;
    const int streams = std::min<int>(mat->nr_of_vts_audio_streams, 8);
    for (int s = 0; s < streams; ++s) {
        if (!(pgc.audio_control[s] & 0x8000)) continue;
        const audio_attr_t& attr = mat->vts_audio_attr[s];
        row.audioStreamCount += 1;
        if (attr.code_extension == 3 || attr.code_extension == 4) row.hasCommentary = true;
        const std::string code = attributeLanguage(attr.lang_type, attr.lang_code);
        // The chain maps the title set's stream s to its number in the VOBs;
        // of two streams on one number the first keeps it.
        const int id = audioStreamId(attr.audio_format, (pgc.audio_control[s] >> 8) & 0x07);
        if (id >= 0) row.audioLanguageById.emplace(static_cast<uint16_t>(id), code);
        if (code.empty()) continue;
        if (std::find(row.audioLanguages.begin(), row.audioLanguages.end(), code) == row.audioLanguages.end())
            row.audioLanguages.push_back(code);
    }
    dropUnnamed(row.audioLanguageById);
}

// Subpicture languages. A chain gives each subpicture stream one number in
// the VOBs for 4:3 pictures and three for 16:9 ones (wide, letterbox, pan
// and scan); every number of the title's picture shape gets the stream's
// language. The numbers are taken in that order over all streams, so each
// stream's wide number is its own even where an unused letterbox or pan
// and scan number of another stream (often 0) names the same one.
void fillSubpictures(DvdTitle& row, const pgc_t& pgc, const vtsi_mat_t* mat)
{
    if (!mat || mat->nr_of_vts_subp_streams < 1) return;
    const int streams = std::min<int>(mat->nr_of_vts_subp_streams, 32);
    const bool wide = mat->vts_video_attr.display_aspect_ratio != 0;
    static constexpr int kWideShifts[] = {16, 8, 0};
    static constexpr int kNarrowShifts[] = {24};
    const std::span<const int> shifts = wide ? std::span<const int>(kWideShifts) : std::span<const int>(kNarrowShifts);
    for (const int shift : shifts) {
        for (int s = 0; s < streams; ++s) {
            const uint32_t control = pgc.subp_control[s];
            if (!(control & 0x80000000u)) continue;
            const subp_attr_t& attr = mat->vts_subp_attr[s];
            const auto id = static_cast<uint16_t>(0x20 + ((control >> shift) & 0x1f));
            row.subtitleLanguageById.emplace(id, attributeLanguage(attr.type, attr.lang_code));
        }
    }
    dropUnnamed(row.subtitleLanguageById);
}

// Each part's program is looked up in the part's own chain; a part naming a
// missing chain gets no cell. Within a chain the chapters start at the sum
// of the entry cells before them; a part that moves to another chain starts
// where that chain begins in the title.
void fillChapters(DvdTitle& row, const ttu_t& unit, const ifo_handle_t& vts)
{
    const std::vector<TitleChain> chains = titleChains(vts, unit);
    double accumulated = 0;
    int chainOfLast = chains.empty() ? 0 : chains.front().pgcn;
    for (int j = 0; j < row.chapterCount; ++j) {
        DvdChapter chapter;
        chapter.index = j;
        chapter.name = "Chapter " + std::to_string(j + 1);
        const int pgcn = unit.ptt[j].pgcn;
        const pgc_t* own = chainNumber(vts, pgcn);
        if (own && pgcn != chainOfLast) {
            for (const TitleChain& chain : chains)
                if (chain.pgcn == pgcn) accumulated = chain.start;
            chainOfLast = pgcn;
        }
        chapter.start = accumulated;
        if (!own) {
            row.chapters.push_back(std::move(chapter));
            continue;
        }
        const pgc_t& pgc = *own;
        const int pgn = unit.ptt[j].pgn;
        int cell = 0;
        if (pgn >= 1 && pgn <= pgc.nr_of_programs && pgc.program_map) {
            cell = static_cast<int>(pgc.program_map[pgn - 1]) - 1;
        }
        if (cell >= 0 && cell < pgc.nr_of_cells && pgc.cell_playback) {
            const cell_playback_t& playback = pgc.cell_playback[cell];
            chapter.cellIndex = cell;
            chapter.startSector = playback.first_sector;
            chapter.duration = dvdTimeToSeconds(playback.playback_time);
            accumulated += chapter.duration;
        }
        row.chapters.push_back(std::move(chapter));
    }
}

}  // namespace

double dvdTimeToSeconds(dvd_time_t time)
{
    const double rate = (time.frame_u >> 6) == 1 ? 25.0 : 29.97;
    const int frames = ((time.frame_u >> 4) & 0x03) * 10 + (time.frame_u & 0x0f);
    return bcd(time.hour) * 3600.0 + bcd(time.minute) * 60.0 + bcd(time.second) + frames / rate;
}

DvdTitle dvdTitleRow(const title_info_t& entry, int titleNumber, const ifo_handle_t& vts)
{
    DvdTitle row;
    row.titleNumber = titleNumber;
    row.titleSet = entry.title_set_nr;
    row.vtsTitle = entry.vts_ttn;
    row.angleCount = entry.nr_of_angles;
    const ttu_t* unit = titleUnit(vts, row.vtsTitle);
    if (!unit) return row;
    row.chapterCount = unit->nr_of_ptts;
    const pgc_t* pgc = firstPartChain(vts, *unit);
    if (row.chapterCount == 0 || !pgc) return row;
    // The title lasts as long as all its chains together.
    for (const TitleChain& chain : titleChains(vts, *unit)) row.duration += dvdTimeToSeconds(chain.pgc->playback_time);
    fillAudio(row, *pgc, vts.vtsi_mat);
    fillSubpictures(row, *pgc, vts.vtsi_mat);
    fillChapters(row, *unit, vts);
    return row;
}

int dvdDefaultTitle(const std::vector<DvdTitle>& titles)
{
    int best = 0;
    double bestDuration = 0;
    int bestChapters = 0;
    for (size_t i = 0; i < titles.size(); ++i) {
        const DvdTitle& row = titles[i];
        const bool longer = row.duration > bestDuration;
        const bool asLongWithMoreChapters =
            std::fabs(row.duration - bestDuration) < 1.0 && row.chapterCount > bestChapters;
        if (longer || asLongWithMoreChapters) {
            best = static_cast<int>(i);
            bestDuration = row.duration;
            bestChapters = row.chapterCount;
        }
    }
    return best;
}

bool dvdTitleBlocks(const ifo_handle_t& vts, int vtsTitle, uint32_t& first, uint32_t& end)
{
    const ttu_t* unit = titleUnit(vts, vtsTitle);
    const std::vector<TitleChain> chains = unit ? titleChains(vts, *unit) : std::vector<TitleChain>{};
    if (chains.empty()) return false;
    uint32_t low = UINT32_MAX;
    uint64_t high = 0;
    for (const TitleChain& chain : chains) {
        const pgc_t* pgc = chain.pgc;
        if (pgc->nr_of_cells < 1 || !pgc->cell_playback) return false;
        for (int c = 0; c < pgc->nr_of_cells; ++c) {
            const cell_playback_t& cell = pgc->cell_playback[c];
            if (cell.last_sector < cell.first_sector) return false;
            low = std::min(low, cell.first_sector);
            high = std::max<uint64_t>(high, uint64_t{cell.last_sector} + 1);
        }
    }
    if (high > UINT32_MAX) return false;
    first = low;
    end = static_cast<uint32_t>(high);
    return true;
}

std::vector<DiscClockSpan> dvdCellSpans(const ifo_handle_t& vts, int vtsTitle, uint32_t firstBlock)
{
    std::vector<DiscClockSpan> spans;
    const ttu_t* unit = titleUnit(vts, vtsTitle);
    const std::vector<TitleChain> chains = unit ? titleChains(vts, *unit) : std::vector<TitleChain>{};
    if (chains.empty() || !chains.front().pgc->cell_playback) return spans;
    constexpr int64_t kBlockBytes = 2048;
    // The cells of each chain in turn, a chain starting where the ones
    // before it end.
    for (const TitleChain& chain : chains) {
        const pgc_t* pgc = chain.pgc;
        if (!pgc->cell_playback) return {};
        double at = chain.start, blockStart = chain.start;
        for (int c = 0; c < pgc->nr_of_cells; ++c) {
            const cell_playback_t& cell = pgc->cell_playback[c];
            if (cell.first_sector < firstBlock || cell.last_sector < cell.first_sector) return {};
            const bool laterAngle = cell.block_type == 1 && cell.block_mode != 1;
            if (cell.block_type == 1 && cell.block_mode == 1) blockStart = at;
            DiscClockSpan span;
            span.byteStart = static_cast<int64_t>(cell.first_sector - firstBlock) * kBlockBytes;
            span.byteEnd = (static_cast<int64_t>(cell.last_sector) + 1 - firstBlock) * kBlockBytes;
            span.titleStart = laterAngle ? blockStart : at;
            if (!laterAngle) at += dvdTimeToSeconds(cell.playback_time);
            spans.push_back(span);
        }
    }
    return spans;
}

bool dvdLandingForTime(const ifo_handle_t& vts, int vtsTitle, double duration, double seconds,
                       DvdTimeLanding& landing)
{
    if (!std::isfinite(seconds) || !(duration > 0) || !vts.vts_ptt_srpt || !vts.vts_pgcit) return false;
    const ttu_t* unit = titleUnit(vts, vtsTitle);
    const std::vector<TitleChain> chains = unit ? titleChains(vts, *unit) : std::vector<TitleChain>{};
    if (chains.empty()) return false;
    const double wanted = seconds < 0 ? 0 : std::min(seconds, duration);
    // The chain that plays at the wanted time (the last that starts at or
    // before it); its own time map and cells then count from its start.
    const TitleChain* holding = &chains.front();
    for (const TitleChain& chain : chains)
        if (chain.start <= wanted) holding = &chain;
    const int pgcn = holding->pgcn;
    const pgc_t* pgc = holding->pgc;
    if (pgc->nr_of_cells < 1 || !pgc->cell_playback) return false;

    const double chainStart = holding->start;
    const double target = wanted - chainStart;
    landing.sector = pgc->cell_playback[0].first_sector;
    landing.reached = chainStart;

    const vts_tmapt_t* maps = vts.vts_tmapt;
    const vts_tmap_t* map = maps && maps->tmap && maps->nr_of_tmaps >= pgcn ? &maps->tmap[pgcn - 1] : nullptr;
    if (map && map->tmu > 0 && map->nr_of_entries >= 1 && map->map_ent) {
        const int k = static_cast<int>(std::min<double>(std::trunc(target / map->tmu), map->nr_of_entries));
        if (k >= 1) {
            landing.sector = map->map_ent[k - 1] & 0x7fffffffu;
            landing.reached = chainStart + static_cast<double>(k) * map->tmu;
        }
        return true;
    }

    // Without a time map: the cell that holds the target, counting only the
    // first cell of an angle block.
    double acc = 0;
    for (int c = 0; c < pgc->nr_of_cells; ++c) {
        const cell_playback_t& cell = pgc->cell_playback[c];
        if (cell.block_type == 1 && cell.block_mode != 1) continue;
        landing.sector = cell.first_sector;
        landing.reached = chainStart + acc;
        const double d = dvdTimeToSeconds(cell.playback_time);
        if (acc + d > target) break;
        acc += d;
    }
    return true;
}

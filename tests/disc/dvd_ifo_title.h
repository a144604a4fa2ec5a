// A DVD title set's IFO structures built by hand, for the title rules of
// disc/dvd_title_table.h: one title over one or more programme chains of
// cells, its parts naming (chain, program) pairs, with the audio and
// subpicture attributes, the display aspect and time maps a test sets.
#pragma once

#include "disc/dvd_title_table.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace dvdifo {

// Whole seconds as a PAL BCD time, frames included.
inline dvd_time_t bcdTime(uint8_t h, uint8_t m, uint8_t s, uint8_t frames)
{
    dvd_time_t t{};
    t.hour = h;
    t.minute = m;
    t.second = s;
    t.frame_u = frames;
    return t;
}

inline dvd_time_t seconds(int total)
{
    auto digits = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    return bcdTime(digits(total / 3600), digits(total / 60 % 60), digits(total % 60), 0x40);
}

struct Cell {
    int seconds;
    uint32_t first, last;
    int blockType = 0, blockMode = 0;
};

struct Part {
    uint16_t pgcn, pgn;
};

// The structures point into each other, so the title is neither copied nor
// moved (a function may still return one it makes).
class Title {
public:
    // Chains of cells, each cell a program of its chain.
    Title(const std::vector<std::vector<Cell>>& chains, const std::vector<Part>& parts)
    {
        std::vector<std::vector<uint8_t>> programs;
        for (const std::vector<Cell>& cells : chains) {
            programs.emplace_back();
            for (size_t c = 1; c <= cells.size(); ++c) programs.back().push_back(static_cast<uint8_t>(c));
        }
        build(chains, programs, parts);
    }
    // One chain with its program map (1-based cells); the parts are the
    // programs listed.
    Title(const std::vector<Cell>& cells, const std::vector<uint8_t>& programMap,
          const std::vector<uint16_t>& partPrograms)
    {
        std::vector<Part> parts;
        for (uint16_t pgn : partPrograms) parts.push_back({1, pgn});
        build({cells}, {programMap}, parts);
    }
    Title(const Title&) = delete;
    Title& operator=(const Title&) = delete;

    // Audio stream s: enabled in the first chain, with a language and a
    // code extension, in an attribute format (0 AC-3) under its number in
    // the VOBs (-1: s).
    void audio(int s, bool enabled, const char* language, int codeExtension = 0, int format = 0, int number = -1)
    {
        mat_.nr_of_vts_audio_streams = static_cast<uint8_t>(std::max<int>(mat_.nr_of_vts_audio_streams, s + 1));
        chain().audio_control[s] = enabled ? static_cast<uint16_t>(0x8000 | (number < 0 ? s : number) << 8) : 0;
        audio_attr_t& attr = mat_.vts_audio_attr[s];
        attr.audio_format = static_cast<unsigned char>(format);
        attr.lang_type = language ? 1 : 0;
        attr.lang_code = languageCode(language);
        attr.code_extension = static_cast<uint8_t>(codeExtension);
    }
    // Subpicture stream s with the first chain's control word (bit 31:
    // enabled; the numbers for 4:3, wide, letterbox and pan and scan
    // pictures from the high byte down).
    void subpicture(int s, uint32_t control, const char* language)
    {
        mat_.nr_of_vts_subp_streams = static_cast<uint8_t>(std::max<int>(mat_.nr_of_vts_subp_streams, s + 1));
        chain().subp_control[s] = control;
        subp_attr_t& attr = mat_.vts_subp_attr[s];
        attr.type = language ? 1 : 0;
        attr.lang_code = languageCode(language);
    }
    void wide(bool on) { mat_.vts_video_attr.display_aspect_ratio = on ? 3 : 0; }
    // A time map for chain `pgcn` (1-based), of time unit `tmu`.
    void timeMap(int pgcn, int tmu, std::vector<uint32_t> entries)
    {
        maps_.resize(chains_.size());
        entries_.resize(chains_.size());
        entries_[pgcn - 1] = std::move(entries);
        for (size_t k = 0; k < maps_.size(); ++k) {
            maps_[k].map_ent = entries_[k].empty() ? nullptr : entries_[k].data();
            maps_[k].nr_of_entries = static_cast<uint16_t>(entries_[k].size());
        }
        maps_[pgcn - 1].tmu = static_cast<uint8_t>(tmu);
        tmapt_.nr_of_tmaps = static_cast<uint16_t>(maps_.size());
        tmapt_.tmap = maps_.data();
        ifo_.vts_tmapt = &tmapt_;
    }
    static uint16_t languageCode(const char* language)
    {
        if (!language) return 0;
        return static_cast<uint16_t>(static_cast<unsigned char>(language[0]) << 8 |
                                     static_cast<unsigned char>(language[1]));
    }

    ifo_handle_t& ifo() { return ifo_; }
    const ifo_handle_t& ifo() const { return ifo_; }
    title_info_t& entry() { return entry_; }
    pgc_t& chain() { return chains_.front().pgc; }
    pgcit_t& chains() { return pgcit_; }
    DvdTitle row() const { return dvdTitleRow(entry_, 1, ifo_); }

private:
    void build(const std::vector<std::vector<Cell>>& chains, const std::vector<std::vector<uint8_t>>& programs,
               const std::vector<Part>& parts)
    {
        chains_.resize(chains.size());
        for (size_t k = 0; k < chains.size(); ++k) {
            Built& chain = chains_[k];
            int total = 0;
            for (const Cell& c : chains[k]) {
                cell_playback_t cell{};
                cell.playback_time = seconds(c.seconds);
                cell.first_sector = c.first;
                cell.last_sector = c.last;
                cell.block_type = c.blockType;
                cell.block_mode = c.blockMode;
                chain.cells.push_back(cell);
                total += c.seconds;
            }
            chain.programs = programs[k];
            chain.pgc.playback_time = seconds(total);
            chain.pgc.nr_of_cells = static_cast<uint8_t>(chain.cells.size());
            chain.pgc.cell_playback = chain.cells.data();
            chain.pgc.nr_of_programs = static_cast<uint8_t>(chain.programs.size());
            chain.pgc.program_map = chain.programs.empty() ? nullptr : chain.programs.data();
        }
        srps_.resize(chains_.size());
        for (size_t k = 0; k < chains_.size(); ++k) srps_[k].pgc = &chains_[k].pgc;
        pgcit_.nr_of_pgci_srp = static_cast<uint16_t>(srps_.size());
        pgcit_.pgci_srp = srps_.data();
        for (const Part& p : parts) parts_.push_back({p.pgcn, p.pgn});
        unit_.nr_of_ptts = static_cast<uint16_t>(parts_.size());
        unit_.ptt = parts_.data();
        ptt_.nr_of_srpts = 1;
        ptt_.title = &unit_;
        ifo_.vts_ptt_srpt = &ptt_;
        ifo_.vts_pgcit = &pgcit_;
        ifo_.vtsi_mat = &mat_;
        entry_.title_set_nr = 1;
        entry_.vts_ttn = 1;
        entry_.nr_of_angles = 1;
    }

    struct Built {
        std::vector<cell_playback_t> cells;
        std::vector<uint8_t> programs;
        pgc_t pgc{};
    };
    std::vector<Built> chains_;
    std::vector<pgci_srp_t> srps_;
    std::vector<ptt_info_t> parts_;
    std::vector<vts_tmap_t> maps_;
    std::vector<std::vector<uint32_t>> entries_;
    pgcit_t pgcit_{};
    ttu_t unit_{};
    vts_ptt_srpt_t ptt_{};
    vtsi_mat_t mat_{};
    vts_tmapt_t tmapt_{};
    ifo_handle_t ifo_{};
    title_info_t entry_{};
};

}  // namespace dvdifo

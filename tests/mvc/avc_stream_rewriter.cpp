/*
 * Turns an Annex B stream into units with editable header fields and back into bytes, so that
 * headers can change while the coded slice data stays the same. parseStream walks the units in
 * order and keeps the latest parameter sets, because they decide which fields a slice header has
 * and how wide they are; the bit reader then marks where the header ends and the data begins.
 * writeStream follows the same order with the edited sets and puts the old data bits behind each
 * new header. The parsers refuse several features, such as field coding, with an error.
 */
#include "tests/mvc/avc_stream_rewriter.h"

#include "tests/media_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace avc_test {
namespace {

// Reads an RBSP bit by bit; reads past its end give zeros and set `overrun`.
struct RbspReader {
    explicit RbspReader(const std::vector<uint8_t>& b) : bytes(b)
    {
        // The last one bit of the payload is the stop bit, so the scan runs backwards over any
        // trailing zeros. If there is no one bit, stopBit stays at the end of the bytes.
        stopBit = bytes.size() * 8;
        for (size_t i = bytes.size() * 8; i-- > 0;) {
            if (bitAt(i)) {
                stopBit = i;
                break;
            }
        }
    }
    // Bits count from the most significant end: bit 0 is 0x80 of the first byte. There is no range
    // check, so i must be below bytes.size() * 8.
    unsigned bitAt(size_t i) const { return (bytes[i / 8] >> (7 - i % 8)) & 1; }
    unsigned bit()
    {
        if (pos >= bytes.size() * 8) {
            // The flag stays set once raised, so the parsers can read a whole header without
            // checks and test it once at the end.
            overrun = true;
            return 0;
        }
        return bitAt(pos++);
    }
    uint32_t u(unsigned n)
    {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }
    uint32_t ue()
    {
        int zeros = 0;
        while (bit() == 0) {
            // Reads past the end give zeros, so this limit also ends the loop on exhausted input.
            if (++zeros > 31) {
                overrun = true;
                return 0;
            }
        }
        // Exp-Golomb code: the bits 00101 have two leading zeros, giving 4 - 1 plus the two-bit
        // suffix 01, which is 4. The 64-bit shift and the limit of 31 zeros keep the result within
        // 32 bits.
        return static_cast<uint32_t>((uint64_t(1) << zeros) - 1 + u(static_cast<unsigned>(zeros)));
    }
    int32_t se()
    {
        const uint32_t k = ue();
        // Odd codes are positive and even ones zero or negative: 1, 2, 3, 4 become 1, -1, 2, -2.
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    bool moreData() const { return pos < stopBit; }

    // Only a reference: the vector must outlive the reader.
    const std::vector<uint8_t>& bytes;
    size_t pos = 0;
    size_t stopBit = 0;  // the rbsp_stop_one_bit
    bool overrun = false;
};

// scaling_list() (clause 7.3.2.1.1.1): the delta_scale values as read.
std::vector<int> readScalingList(RbspReader& r, int size)
{
    std::vector<int> deltas;
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        // Once next is 0 no further deltas are in the stream and the remaining entries repeat
        // last. A first delta of -8 gives (8 - 8 + 256) % 256 = 0, so that list holds a single
        // delta.
        if (next != 0) {
            const int delta = r.se();
            deltas.push_back(delta);
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return deltas;
}

bool parseSps(RbspReader& r, SpsFields& f, std::string* error)
{
    f = SpsFields{};
    f.profile = r.u(8);
    f.constraints = r.u(8);
    f.level = r.u(8);
    // writeSeqData always writes id 0, so another id could not be kept.
    if (r.ue() != 0) return *error = "sequence parameter set id other than 0", false;
    // These profiles do not carry the chroma, bit depth and scaling fields; the defaults of
    // SpsFields then stand.
    if (f.profile != 66 && f.profile != 77 && f.profile != 88) {
        f.chromaFormat = r.ue();
        if (f.chromaFormat == 3) return *error = "4:4:4", false;
        f.bitDepthLuma = r.ue() + 8;
        f.bitDepthChroma = r.ue() + 8;
        f.transformBypass = r.bit();
        if (r.bit()) {
            // One entry per list, empty when its flag is 0. A list that is present has at least
            // one delta, because next starts at 8, so the writer can tell the two apart.
            f.scalingDeltas.resize(8);
            for (int i = 0; i < 8; ++i)
                if (r.bit()) f.scalingDeltas[i] = readScalingList(r, i < 6 ? 16 : 64);
        }
    }
    f.log2MaxFrameNum = r.ue() + 4;
    f.pocType = r.ue();
    if (f.pocType == 0) {
        f.log2MaxPocLsb = r.ue() + 4;
    } else if (f.pocType == 1) {
        f.deltaAlwaysZero = r.bit();
        f.offsetNonRef = r.se();
        f.offsetTopToBottom = r.se();
        const uint32_t n = r.ue();
        if (n > 255) return *error = "pic order count cycle too long", false;
        for (uint32_t i = 0; i < n; ++i) f.refFrameOffsets.push_back(r.se());
    }
    f.maxRefFrames = r.ue();
    f.gapsAllowed = r.bit();
    f.widthMbs = r.ue() + 1;
    f.heightMbs = r.ue() + 1;
    f.frameMbsOnly = r.bit();
    // With frame_mbs_only_flag 0 a slice header would carry field flags, which neither parseSlice
    // nor sliceHeaderBits handles.
    if (!f.frameMbsOnly) return *error = "field coding", false;
    f.direct8x8 = r.bit();
    if (r.bit()) {
        f.cropLeft = r.ue();
        f.cropRight = r.ue();
        f.cropTop = r.ue();
        f.cropBottom = r.ue();
    }
    // The VUI is kept as raw bits up to the stop bit and not interpreted, so it is written back
    // bit for bit.
    if (r.bit()) {
        while (r.moreData()) f.vuiBits.push_back(static_cast<uint8_t>(r.bit()));
        // The writer takes an empty vuiBits to mean that there is no raw VUI to write.
        if (f.vuiBits.empty()) return *error = "empty VUI", false;
    }
    return true;
}

bool parsePps(RbspReader& r, PpsFields& f, std::string* error)
{
    f = PpsFields{};
    f.id = r.ue();
    if (r.ue() != 0) return *error = "sequence parameter set id other than 0", false;
    f.cabac = r.bit();
    f.bottomFieldPocPresent = r.bit();
    f.sliceGroups = r.ue() + 1;
    if (f.sliceGroups != 1) return *error = "slice groups", false;
    f.refIdxL0 = r.ue() + 1;
    f.refIdxL1 = r.ue() + 1;
    f.weightedPred = r.bit();
    f.weightedBipred = r.u(2);
    f.initQp = r.se() + 26;
    f.initQs = r.se() + 26;
    f.chromaQpOffset = r.se();
    f.deblockingControl = r.bit();
    f.constrainedIntra = r.bit();
    f.redundantPicCnt = r.bit();
    // The extension has no flag of its own: its presence shows only by bits left before the stop
    // bit.
    if (r.moreData()) {
        f.extension = true;
        f.transform8x8 = r.bit();
        if (r.bit()) return *error = "scaling matrix in the picture parameter set", false;
        f.secondChromaQpOffset = r.se();
    }
    return true;
}

void readWeights(RbspReader& r, std::vector<WeightEntry>& list, unsigned count)
{
    list.assign(count, WeightEntry{});
    for (WeightEntry& e : list) {
        e.lumaFlag = r.bit();
        if (e.lumaFlag) {
            e.lumaWeight = r.se();
            e.lumaOffset = r.se();
        }
        e.chromaFlag = r.bit();
        if (e.chromaFlag) {
            for (int j = 0; j < 2; ++j) {
                e.chromaWeight[j] = r.se();
                e.chromaOffset[j] = r.se();
            }
        }
    }
}

bool readMods(RbspReader& r, std::vector<ListMod>& mods, std::string* error)
{
    mods.clear();
    if (!r.bit()) return true;
    // The bound ends the loop on exhausted input, where ue() keeps returning 0 and the closing 3
    // never comes.
    for (int i = 0; i < 100; ++i) {
        const unsigned idc = r.ue();
        if (idc == 3) return true;
        if (idc > 2) return *error = "reference list modification idc above 3", false;
        mods.push_back({idc, r.ue()});
    }
    return *error = "endless reference list modification", false;
}

// slice_header() (clause 7.3.3) and the start of slice_data().
bool parseSlice(RbspReader& r, StreamUnit& u, const SpsFields& sps, const PpsFields& pps, std::string* error)
{
    SliceFields& f = u.slice;
    f = SliceFields{};
    f.nalType = u.type;
    f.refIdc = u.refIdc;
    f.firstMb = r.ue();
    f.sliceType = r.ue();
    const unsigned type = f.sliceType % 5;
    if (type > 2) return *error = "SP or SI slice", false;
    f.ppsId = r.ue();
    if (f.ppsId != pps.id) return *error = "slice of another picture parameter set", false;
    f.frameNum = r.u(sps.log2MaxFrameNum);
    if (u.type == 5) f.idrPicId = r.ue();
    if (sps.pocType == 0) {
        f.pocLsb = r.u(sps.log2MaxPocLsb);
        if (pps.bottomFieldPocPresent) f.deltaPocBottom = r.se();
    } else if (sps.pocType == 1 && !sps.deltaAlwaysZero) {
        f.deltaPoc0 = r.se();
        if (pps.bottomFieldPocPresent) f.deltaPoc1 = r.se();
    }
    if (pps.redundantPicCnt && r.ue() != 0) return *error = "redundant picture", false;
    if (type == 1) f.directSpatial = r.bit();
    // The counts start from the picture parameter set and may be overridden below; they decide how
    // many weight entries are read.
    u.activeL0 = type == 2 ? 0 : pps.refIdxL0;
    u.activeL1 = type == 1 ? pps.refIdxL1 : 0;
    if (type != 2) {
        if (r.bit()) {
            u.activeL0 = r.ue() + 1;
            if (type == 1) u.activeL1 = r.ue() + 1;
            f.overrideL0 = static_cast<int>(u.activeL0);
            // A P slice has no L1 count in its header, so the default is stored; the writer uses
            // it only for B slices.
            f.overrideL1 = static_cast<int>(type == 1 ? u.activeL1 : pps.refIdxL1);
        }
        // Checked before readWeights sizes its lists by these counts.
        if (u.activeL0 > 32 || u.activeL1 > 32) return *error = "too many references", false;
        if (!readMods(r, f.modsL0, error)) return false;
        if (type == 1 && !readMods(r, f.modsL1, error)) return false;
    }
    if ((pps.weightedPred && type == 0) || (pps.weightedBipred == 1 && type == 1)) {
        f.weights.lumaLog2Denom = r.ue();
        f.weights.chromaLog2Denom = r.ue();
        readWeights(r, f.weights.l0, u.activeL0);
        if (type == 1) readWeights(r, f.weights.l1, u.activeL1);
    }
    if (u.refIdc) {
        if (u.type == 5) {
            // The writer puts a 0 here, so a set flag would be lost.
            if (r.bit()) return *error = "no_output_of_prior_pics_flag", false;
            f.longTermIdr = r.bit();
        } else {
            f.adaptive = r.bit();
            for (int i = 0; f.adaptive && i < 100; ++i) {
                Mmco m{r.ue()};
                // The closing 0 is not stored, since the writer adds its own.
                if (m.op == 0) break;
                if (m.op > 6) return *error = "memory management operation above 6", false;
                // Operation 5 takes no argument; operation 3 takes two, a before b.
                if (m.op == 1 || m.op == 3 || m.op == 2 || m.op == 6 || m.op == 4) m.a = r.ue();
                if (m.op == 3) m.b = r.ue();
                f.mmcos.push_back(m);
            }
        }
    }
    if (pps.cabac && type != 2) f.cabacInitIdc = r.ue();
    f.qpDelta = r.se();
    if (pps.deblockingControl) {
        f.disableDeblocking = r.ue();
        if (f.disableDeblocking != 1) {
            f.alphaOffset = r.se();
            f.betaOffset = r.se();
        }
    }
    u.cabac = pps.cabac;
    if (u.cabac) {
        while (r.pos % 8) {
            if (!r.bit()) return *error = "cabac_alignment_one_bit 0", false;
        }
    }
    // Both tests are needed: overrun catches reads beyond the last byte, the position catches a
    // header that ran into the stop bit or the zeros after it.
    if (r.overrun || r.pos > r.stopBit) return *error = "slice header past the end of its unit", false;
    u.dataStart = r.pos;
    u.dataEnd = r.stopBit;
    return true;
}

}  // namespace

std::vector<StreamUnit> parseStream(const std::vector<uint8_t>& annexB, std::string* error)
{
    std::vector<StreamUnit> units;
    SpsFields sps;
    PpsFields pps;
    bool haveSps = false, havePps = false;
    int picture = -1;
    for (const std::vector<uint8_t>& raw : splitAnnexB(annexB)) {
        if (raw.empty()) continue;
        StreamUnit& u = units.emplace_back();
        u.original = raw;
        u.refIdc = (raw[0] >> 5) & 3;
        u.type = raw[0] & 31;
        // Other units keep only their header values and original bytes.
        if (u.type != 7 && u.type != 8 && u.type != 1 && u.type != 5) continue;
        u.rbsp = unescape(raw.data() + 1, raw.size() - 1);
        RbspReader r(u.rbsp);
        bool ok = false;
        if (u.type == 7) {
            ok = parseSps(r, u.sps, error);
            sps = u.sps;
            haveSps = ok;
        } else if (u.type == 8) {
            // When the sequence parameter set is missing, nothing is parsed and error stays empty,
            // which selects the general message below. The caller must therefore pass in an empty
            // string.
            ok = haveSps && parsePps(r, u.pps, error);
            pps = u.pps;
            havePps = ok;
        } else {
            ok = havePps && parseSlice(r, u, sps, pps, error);
            // A slice that starts at macroblock 0 opens a new picture; counting from -1 makes the
            // first one 0.
            if (u.slice.firstMb == 0) ++picture;
            u.picture = picture;
        }
        if (!ok) {
            if (error->empty()) *error = "unit before its parameter sets";
            return {};
        }
        if (u.type == 7 || u.type == 8) {
            // The fields must end exactly at the stop bit, otherwise bits that were not read would
            // vanish on writing.
            if (r.overrun || r.pos != r.stopBit) {
                *error = "parameter set of unknown length";
                return {};
            }
        }
    }
    return units;
}

std::vector<uint8_t> writeUnit(const StreamUnit& u, const SpsFields& sps, const PpsFields& pps)
{
    if (u.type == 7) return writeSps(u.sps);
    if (u.type == 8) return writePps(u.pps);
    // Edits to the fields of such a unit have no effect, as its original bytes are returned.
    if (u.type != 1 && u.type != 5) return u.original;
    BitWriter w = sliceHeaderBits(u.slice, sps, pps);
    // The padding follows the new header's length: after 37 bits, three ones bring the data to bit
    // 40.
    if (u.cabac) {
        while (w.bitCount() % 8) w.bit(1);  // cabac_alignment_one_bit
    }
    RbspReader data(u.rbsp);
    // Copied bit by bit, because a header of another length shifts CAVLC data within its bytes.
    // nal() then inserts the emulation prevention bytes anew.
    for (size_t i = u.dataStart; i < u.dataEnd; ++i) w.bit(data.bitAt(i));
    w.trailing();
    // The header byte comes from the slice fields, so a test changes slice.nalType and
    // slice.refIdc; the unit's own type only selects the branch above.
    return nal(u.slice.refIdc, u.slice.nalType, w);
}

std::vector<uint8_t> writeStream(const std::vector<StreamUnit>& units)
{
    std::vector<uint8_t> out;
    SpsFields sps;
    PpsFields pps;
    for (const StreamUnit& u : units) {
        // The edited sets apply from here on: raising log2MaxFrameNum from 4 to 8 makes each later
        // slice write frame_num in 8 bits.
        if (u.type == 7) sps = u.sps;
        if (u.type == 8) pps = u.pps;
        const std::vector<uint8_t> bytes = writeUnit(u, sps, pps);
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

std::filesystem::path x264Source(std::string params, int frames, const std::string& size,
                                 const std::vector<std::string>& extra)
{
    if (params.find("weightp") == std::string::npos) params = "weightp=0:" + params;
    std::vector<std::string> args{"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v",
                                  std::to_string(frames), "-c:v", "libx264"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-x264-params", params});
    // The file name hashes the size, frame count, final parameters and extra arguments, so
    // different settings get different files unless their hashes collide.
    std::string settings = size + std::to_string(frames) + params;
    for (const auto& e : extra) settings += e;
    return testMedia("avc_rewrite_src_" + std::to_string(std::hash<std::string>{}(settings) % 100000000) + ".h264",
                     args);
}

std::filesystem::path rewriteStream(const std::filesystem::path& source, const std::string& name,
                                    const std::function<void(std::vector<StreamUnit>&)>& edit)
{
    std::string error;
    std::vector<StreamUnit> units = parseStream(readFile(source.string()), &error);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and this function
    // returns a path.
    EXPECT_TRUE(error.empty()) << error;
    if (units.empty()) return {};
    edit(units);
    const std::vector<uint8_t> bytes = writeStream(units);
    std::string fileName = "avc_rewritten_" + name + ".h264";
    std::replace(fileName.begin(), fileName.end(), ' ', '_');
    return testMediaInput(fileName, std::string(bytes.begin(), bytes.end()));
}

}  // namespace avc_test

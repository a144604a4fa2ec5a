// Parameter sets (H.264 clauses 7.3.2.1, 7.3.2.2, Annex E and H.7.3.2.1.4).

#include "mvc/avc_param_sets.h"

#include "mvc/avc_bitreader.h"
#include "mvc/avc_picture_store.h"
#include "mvc/avc_scan_tables.h"

#include <algorithm>
#include <cstring>

namespace {

// Results of the two set parsers, which return 0 once a set is stored: this one for unsupported
// features, the next for data left over after the syntax, the last for pictures above the size
// limit or a failed wait for pictures.
constexpr int kRefused = 95;
constexpr int kBadMessage = 74;
constexpr int kNoBuffers = 105;

// MaxFS of levels 6 to 6.2 (Table A-1), the largest pictures any level
// allows (8192 x 4352): the most this decoder takes, whatever level_idc the
// set names, so that a slot never needs more than about 96 MB.
constexpr uint32_t kMaxFrameMbs = 139264;

// MaxDpbMbs of Table A-1 by level_idc, gaps filled by the next defined level.
uint32_t maxDpbMbsByLevel(unsigned level)
{
    // The result is a macroblock count that the caller divides by the frame size. At level 41 a
    // frame of 120 x 68 macroblocks gives 32768 / 8160 = 4 frames.
    if (level <= 10) return 396;
    if (level == 11) return 900;
    if (level <= 20) return 2376;
    if (level == 21) return 4752;
    if (level <= 30) return 8100;
    if (level == 31) return 18000;
    if (level == 32) return 20480;
    if (level <= 41) return 32768;
    if (level == 42) return 34816;
    if (level <= 50) return 110400;
    if (level <= 52) return 184320;
    if (level <= 62) return 696320;
    return 4294967295u;
}

// One list of scaling_list(); useDefault when its first nextScale is 0.
template <int N>
void readOneList(AvcBitReader* r, uint8_t* list, const uint8_t* zigzag, const uint8_t* defaults)
{
    // Entries are coded as differences from the previous one, starting at 8. Differences of 8 and
    // then -16 give 16 and then 0; the 0 ends the reading, and 16 fills the rest of the list.
    int lastScale = 8;
    int nextScale = 8;
    for (int j = 0; j < N; ++j) {
        if (nextScale != 0) {
            // Adding 256 keeps the operand of % from going negative: 8 - 20 + 256 wraps to 244.
            nextScale = (lastScale + readSeByte(r) + 256) % 256;
            if (j == 0 && nextScale == 0) {
                std::memcpy(list, defaults, N);
                return;
            }
        }
        const int value = nextScale == 0 ? lastScale : nextScale;
        // Values arrive in scan order and are stored at their matrix position.
        list[zigzag[j]] = static_cast<uint8_t>(value);
        lastScale = value;
    }
}

// The flag tells a set without restrictions from one that states zeros, which does lower the
// reorder depth to 0.
struct VuiLimits {
    bool restricted = false;
    unsigned maxNumReorderFrames = 0;
    unsigned maxDecFrameBuffering = 0;
};

// Most of these fields are read only to keep the bit position right. What is kept is the timing,
// the HRD counts and lengths, pic_struct_present_flag and the two buffering limits.
void parseVui(AvcBitReader* r, AvcSeqParamSet* s, VuiLimits* limits)
{
    if (readBit(r)) {  // aspect_ratio_info_present_flag
        // The value 255 announces an explicit aspect ratio, two 16-bit numbers that are skipped
        // together.
        if (readU8(r) == 255) {
            readBits(r, 32);
        }
    }
    if (readBit(r)) readBit(r);  // overscan
    if (readBit(r)) {            // video_signal_type_present_flag
        readU3(r);
        readBit(r);
        if (readBit(r)) readBits(r, 24);
    }
    if (readBit(r)) {  // chroma_loc_info_present_flag
        readUe(r, 5);
        readUe(r, 5);
    }
    if (readBit(r)) {  // timing_info_present_flag
        // Raising both values to at least 1 means a zero in either field can only come from a set
        // without timing information, since the set starts out zeroed.
        s->num_units_in_tick = std::max<uint32_t>(readU32(r), 1);
        s->time_scale = std::max<uint32_t>(readU32(r), 1);
        readBit(r);
    }
    const bool nalHrd = readBit(r);
    if (nalHrd) parseHrdParameters(r, s, &s->nalHrdCpbCount);
    const bool vclHrd = readBit(r);
    // Both HRD blocks write the same length fields, so the second one's lengths remain when both
    // are present; only the counts are kept apart.
    if (vclHrd) parseHrdParameters(r, s, &s->vclHrdCpbCount);
    if (nalHrd || vclHrd) readBit(r);  // low_delay_hrd_flag
    s->pic_struct_present_flag = static_cast<uint8_t>(readBit(r));
    if (readBit(r)) {  // bitstream_restriction_flag
        limits->restricted = true;
        readBit(r);
        readUe(r, 16);
        readUe(r, 16);
        readUe(r, 15);
        readUe(r, 15);
        limits->maxNumReorderFrames = readUe(r, 16);
        limits->maxDecFrameBuffering = readUe(r, 16);
    }
}

// The frame layout of a sequence parameter set (plane pointers and ids 0).
void computeLayout(const AvcSeqParamSet& s, AvcFrame* f)
{
    // Clears the padding as well, because parseSeqParamSet compares layouts byte by byte with
    // memcmp.
    std::memset(f, 0, sizeof *f);
    const int width = 16 * s.picWidthInMbs;
    const int height = 16 * s.frameHeightInMbs;
    f->bitDepthY = s.bit_depth_luma;
    f->bitDepthC = s.bit_depth_chroma;
    // Sizes are those after cropping while strides follow the full coded width: 68 macroblock rows
    // make 1088 lines, and a bottom crop of 8 leaves 1080.
    f->widthY = static_cast<int16_t>(width - s.cropLeft - s.cropRight);
    f->heightY = static_cast<int16_t>(height - s.cropTop - s.cropBottom);
    const bool halfWidth = s.chromaArrayType == 1 || s.chromaArrayType == 2;
    f->widthC = static_cast<int16_t>(halfWidth ? (f->widthY + 1) / 2 : f->widthY);
    f->heightC = static_cast<int16_t>(s.chromaArrayType == 1 ? (f->heightY + 1) / 2 : f->heightY);
    // A width that is a multiple of 2048 is padded, so 2048 gives a stride of 2064 while 1920
    // stays as it is.
    f->strideY = static_cast<int16_t>(width + (width % 2048 == 0 ? 16 : 0));
    // A chroma row spans the full luma width, twice the samples of one 4:2:0 component. Its
    // padding starts at multiples of 4096: 4096 gives 4104.
    f->strideC = static_cast<int16_t>(width + (width % 4096 == 0 ? 8 : 0));
    f->mbRowBytes = static_cast<int32_t>(sizeof(AvcMacroblock)) * s.picWidthInMbs;
    f->cropTop = static_cast<int16_t>(s.cropTop);
    f->cropRight = static_cast<int16_t>(s.cropRight);
    f->cropBottom = static_cast<int16_t>(s.cropBottom);
    f->cropLeft = static_cast<int16_t>(s.cropLeft);
}

// seq_parameter_set_data(): fills `s`, sets *refused for unsupported
// features. `profile` receives profile_idc.
void parseSeqData(AvcBitReader* r, AvcSeqParamSet* s, bool* refused, unsigned* profile, unsigned* maxNumRefFrames,
                  VuiLimits* limits, bool* constraintSet3, unsigned* level)
{
    // These defaults stand in for fields the set may omit: 4:2:0 with 8 bits, HRD lengths of 24
    // and flat scaling lists in which each weight is 16.
    s->chroma_format_idc = 1;
    s->chromaArrayType = 1;
    s->bit_depth_luma = 8;
    s->bit_depth_chroma = 8;
    s->log2_max_pic_order_cnt_lsb = 16;
    s->initial_cpb_removal_delay_length = 24;
    s->cpb_removal_delay_length = 24;
    s->dpb_output_delay_length = 24;
    s->time_offset_length = 24;
    std::memset(s->scalingLists4x4, 16, sizeof s->scalingLists4x4);
    std::memset(s->scalingLists8x8, 16, sizeof s->scalingLists8x8);

    *profile = readU8(r);
    *constraintSet3 = (readU8(r) >> 4) & 1;
    *level = readU8(r);
    // The set's id is dropped. The decoder keeps one base set and one subset set, so a new set
    // replaces its predecessor whatever its id.
    readUe(r, 31);
    // Only these three profiles go without the chroma format, bit depth and scaling fields; any
    // other number is parsed as having them.
    if (*profile != 66 && *profile != 77 && *profile != 88) {
        s->chroma_format_idc = static_cast<uint8_t>(readUe(r, 3));
        s->chromaArrayType = s->chroma_format_idc;
        if (s->chroma_format_idc == 3) s->chromaArrayType = readBit(r) ? 0 : 3;
        // An unsupported feature is only noted and parsing goes on, since the caller looks for
        // leftover data before it acts on the refusal.
        if (s->chroma_format_idc != 1) *refused = true;
        s->bit_depth_luma = static_cast<uint8_t>(readUe(r, 6) + 8);
        s->bit_depth_chroma = static_cast<uint8_t>(readUe(r, 6) + 8);
        if (s->bit_depth_luma > 8 || s->bit_depth_chroma > 8) *refused = true;
        s->qpprime_y_zero_transform_bypass_flag = static_cast<uint8_t>(readBit(r));
        if (s->qpprime_y_zero_transform_bypass_flag) *refused = true;
        s->seq_scaling_matrix_present_flag = static_cast<uint8_t>(readBit(r));
        if (s->seq_scaling_matrix_present_flag) {
            // Lists 0 and 3 of the 4x4 set and 0 and 1 of the 8x8 set have no earlier list to copy
            // from, so parseScalingList leaves them as they are when absent. They must hold the
            // defaults beforehand.
            std::memcpy(s->scalingLists4x4[0], avcDefault4x4Intra.data(), 16);
            std::memcpy(s->scalingLists4x4[3], avcDefault4x4Inter.data(), 16);
            std::memcpy(s->scalingLists8x8[0], avcDefault8x8Intra.data(), 64);
            std::memcpy(s->scalingLists8x8[1], avcDefault8x8Inter.data(), 64);
            parseScalingList(r, s->scalingLists4x4, s->scalingLists8x8, true, s->chroma_format_idc);
        }
    }
    s->log2_max_frame_num = static_cast<uint8_t>(readUe(r, 12) + 4);
    s->pic_order_cnt_type = static_cast<uint8_t>(readUe(r, 2));
    if (s->pic_order_cnt_type == 0) {
        s->log2_max_pic_order_cnt_lsb = static_cast<uint8_t>(readUe(r, 12) + 4);
    } else if (s->pic_order_cnt_type == 1) {
        s->delta_pic_order_always_zero_flag = static_cast<uint8_t>(readBit(r));
        s->offset_for_non_ref_pic = static_cast<int16_t>(readSe(r, -32768, 32767));
        s->offset_for_top_to_bottom_field = static_cast<int16_t>(readSe(r, -32768, 32767));
        s->num_ref_frames_in_pic_order_cnt_cycle = static_cast<uint8_t>(readUe(r, 255));
        uint16_t sum = 0;  // held in 16 bits, wrapping
        for (int i = 0; i < s->num_ref_frames_in_pic_order_cnt_cycle; ++i) {
            sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(readSe(r, -65535, 65535)));
            // Entry i holds the sum of the first i + 1 offsets: offsets 2, 4, -1 are stored as 2,
            // 6, 5.
            s->refFrameOffsetSums[i] = static_cast<int16_t>(sum);
        }
    }
    *maxNumRefFrames = readUe(r, 16);
    readBit(r);  // gaps_in_frame_num_value_allowed_flag
    s->picWidthInMbs = static_cast<uint16_t>(readUe(r, 1022) + 1);
    const unsigned mapUnits = readUe(r, 527) + 1;
    s->frame_mbs_only_flag = static_cast<uint8_t>(readBit(r));
    if (!s->frame_mbs_only_flag) {
        *refused = true;
        s->mb_adaptive_frame_field_flag = static_cast<uint8_t>(readBit(r));
    }
    // Without frame_mbs_only_flag a map unit covers two macroblock rows. Such a set is refused
    // later, but the height is still needed for the crop limits below.
    s->frameHeightInMbs = static_cast<uint16_t>((2 - s->frame_mbs_only_flag) * mapUnits);
    s->direct_8x8_inference_flag = static_cast<uint8_t>(readBit(r));
    if (readBit(r)) {  // frame_cropping_flag
        const unsigned unitX = (s->chromaArrayType == 1 || s->chromaArrayType == 2) ? 2 : 1;
        const unsigned subHeightC = s->chromaArrayType == 1 ? 2 : 1;
        const unsigned unitY = subHeightC * (2 - s->frame_mbs_only_flag);
        // The limit is one unit short of the full width, and the bound passed for the right side
        // is what the left leaves over, so a picture keeps at least one unit. For 120 macroblocks
        // in 4:2:0 it is 1920 / 2 - 1 = 959 units.
        const unsigned limitX = 16 * s->picWidthInMbs / unitX - 1;
        const unsigned limitY = 16 * s->frameHeightInMbs / unitY - 1;
        const unsigned left = readUe(r, limitX);
        const unsigned right = readUe(r, limitX - left);
        const unsigned top = readUe(r, limitY);
        const unsigned bottom = readUe(r, limitY - top);
        // Offsets are stored in luma samples: a coded bottom crop of 4 in 4:2:0 becomes 8 lines.
        s->cropLeft = static_cast<uint16_t>(left * unitX);
        s->cropRight = static_cast<uint16_t>(right * unitX);
        s->cropTop = static_cast<uint16_t>(top * unitY);
        s->cropBottom = static_cast<uint16_t>(bottom * unitY);
    }
    if (readBit(r)) parseVui(r, s, limits);
}

// seq_parameter_set_mvc_extension() and what follows it in a subset set;
// false when the set is refused.
bool parseSubsetExtension(AvcBitReader* r, AvcSeqParamSet* s, unsigned profile)
{
    readBit(r);  // bit_equal_to_one
    const unsigned views = readUe(r, 1023) + 1;
    // The view ids are discarded. Checking bitsLeft ends the loop when a damaged count runs past
    // the data.
    for (unsigned i = 0; i < views && bitsLeft(r) >= 0; ++i) readUe(r, 1023);
    // Only streams of exactly two views are taken.
    if (views != 2) return false;
    // The second view has four reference lists, two for anchor pictures and two for the others.
    // With one other view to refer to, each holds at most one entry, hence the bound of 1.
    for (int list = 0; list < 4; ++list) {
        if (readUe(r, 1) == 1) readUe(r, 1023);
    }
    // Level and operation point descriptions: read and discarded. Past the
    // end of the unit every further read is zero, so the loops stop there.
    const unsigned levels = readUe(r, 63) + 1;
    for (unsigned i = 0; i < levels && bitsLeft(r) >= 0; ++i) {
        readU8(r);
        const unsigned ops = readUe(r, 1023) + 1;
        for (unsigned j = 0; j < ops && bitsLeft(r) >= 0; ++j) {
            readU3(r);
            const unsigned targets = readUe(r, 1023) + 1;
            for (unsigned k = 0; k < targets && bitsLeft(r) >= 0; ++k) readUe(r, 1023);
            readUe(r, 1023);
        }
    }
    // This profile passes the caller's check and is turned down only here, with the same result as
    // a wrong number of views.
    if (profile == 134) return false;
    if (readBit(r)) {  // mvc_vui_parameters_present_flag
        const unsigned ops = readUe(r, 1023) + 1;
        for (unsigned i = 0; i < ops && bitsLeft(r) >= 0; ++i) {
            readU3(r);
            const unsigned targets = readUe(r, 1023) + 1;
            for (unsigned k = 0; k < targets && bitsLeft(r) >= 0; ++k) readUe(r, 1023);
            if (readBit(r)) {  // timing info
                readU32(r);
                readU32(r);
                readBit(r);
            }
            const bool nalHrd = readBit(r);
            // Timing is thrown away here, but the HRD counts and lengths still go into the set.
            // They overwrite those from parseVui, and the last operation point that has them wins.
            if (nalHrd) parseHrdParameters(r, s, &s->nalHrdCpbCount);
            const bool vclHrd = readBit(r);
            if (vclHrd) parseHrdParameters(r, s, &s->vclHrdCpbCount);
            if (nalHrd || vclHrd) readBit(r);
            readBit(r);
        }
    }
    readBit(r);  // additional_extension2_flag; the rest is ignored
    return true;
}

}  // namespace

// Serves sequence and picture sets alike. The caller must fill the lists that have no predecessor
// first: 4x4 lists 0 and 3, and 8x8 lists 0 and 1. With with8x8 false the 8x8 lists keep what the
// caller put there.
void parseScalingList(AvcBitReader* r, uint8_t lists4x4[6][16], uint8_t lists8x8[6][64], bool with8x8,
                      unsigned chromaFormatIdc)
{
    for (int i = 0; i < 6; ++i) {
        if (readBit(r)) {
            readOneList<16>(r, lists4x4[i], avcZigzag4x4.data(),
                            i < 3 ? avcDefault4x4Intra.data() : avcDefault4x4Inter.data());
        } else if (i != 0 && i != 3) {
            // An absent list repeats the one before it, which may itself be a copy: with lists 1
            // and 2 absent, both equal list 0.
            std::memcpy(lists4x4[i], lists4x4[i - 1], 16);
        }
    }
    if (!with8x8) return;
    const int count = chromaFormatIdc == 3 ? 6 : 2;
    for (int j = 0; j < count; ++j) {
        if (readBit(r)) {
            readOneList<64>(r, lists8x8[j], avcZigzag8x8.data(),
                            (j & 1) ? avcDefault8x8Inter.data() : avcDefault8x8Intra.data());
        } else if (j >= 2) {
            // Intra and inter 8x8 lists alternate, so the previous list of the same kind is two
            // back.
            std::memcpy(lists8x8[j], lists8x8[j - 2], 64);
        }
    }
}

void parseHrdParameters(AvcBitReader* r, AvcSeqParamSet* sps, uint8_t* cpbCount)
{
    // The count is 1..32. The loop below discards the rates, sizes and flag of each entry but must
    // consume them to reach the lengths.
    const unsigned count = readUe(r, 31) + 1;
    *cpbCount = static_cast<uint8_t>(count);
    readBits(r, 4);  // bit_rate_scale
    readBits(r, 4);  // cpb_size_scale
    for (unsigned i = 0; i < count; ++i) {
        readUe(r, 4294967294u);
        readUe(r, 4294967294u);
        readBit(r);
    }
    // Four 5-bit fields are read at once and split from the top. The first three are coded minus
    // one, so 23 means 24 bits; the time offset length is stored as coded and may be 0.
    const unsigned lengths = static_cast<unsigned>(readBits(r, 20));
    sps->initial_cpb_removal_delay_length = static_cast<uint8_t>(((lengths >> 15) & 31) + 1);
    sps->cpb_removal_delay_length = static_cast<uint8_t>(((lengths >> 10) & 31) + 1);
    sps->dpb_output_delay_length = static_cast<uint8_t>(((lengths >> 5) & 31) + 1);
    sps->time_offset_length = static_cast<uint8_t>(lengths & 31);
}

// Parses into a local set, so a failure leaves both stored sets unchanged. A good set then fixes
// the buffer sizes, replaces the frame layout if that differs, and is stored last.
int parseSeqParamSet(AvcDecoder* d, AvcReleaseCallback, void*)
{
    AvcBitReader* r = &d->bits;
    const bool subset = d->nalUnitType == 15;
    AvcSeqParamSet s;
    std::memset(&s, 0, sizeof s);
    bool refused = false;
    bool constraintSet3 = false;
    unsigned profile = 0, maxNumRefFrames = 0, level = 0;
    VuiLimits limits;
    parseSeqData(r, &s, &refused, &profile, &maxNumRefFrames, &limits, &constraintSet3, &level);
    if (subset) {
        if (profile != 118 && profile != 128 && profile != 134) return kRefused;
        if (!parseSubsetExtension(r, &s, profile)) return kRefused;
    } else if (moreRbspData(r)) {
        return kBadMessage;
    }
    if (refused) return kRefused;
    // Both factors are at least 1, so the division by frameMbs below cannot meet zero.
    const uint32_t frameMbs = uint32_t{s.picWidthInMbs} * s.frameHeightInMbs;
    if (frameMbs > kMaxFrameMbs) return kNoBuffers;

    // DPB sizes (Annex A, clause H.10.2). A level too low for the picture
    // size would leave no room even for the stream's own references; the
    // buffer then holds at least those (and one picture).
    uint32_t maxDpbFrames = maxDpbMbsByLevel(std::min(level, 63u)) / frameMbs;
    if (subset) maxDpbFrames *= 2;
    maxDpbFrames = std::min<uint32_t>(maxDpbFrames, 16);
    // Level 30 with 8160 macroblocks gives 8100 / 8160 = 0 frames; a base set with two references
    // then still gets a buffer of 2.
    const uint32_t streamNeed = std::max<uint32_t>(maxNumRefFrames * (subset ? 2 : 1), 1);
    maxDpbFrames = std::min<uint32_t>(std::max(maxDpbFrames, streamNeed), 16);
    // References are counted per view, so each view of a subset set may claim at most half the
    // buffer.
    s.maxRefFrames = static_cast<uint8_t>(std::min<uint32_t>(maxNumRefFrames, subset ? maxDpbFrames / 2 : maxDpbFrames));
    const bool intraProfile = profile == 44 || profile == 86 || profile == 100 || profile == 110 ||
                              profile == 122 || profile == 244;
    // These profiles with the constraint bit set code intra pictures only, so nothing is reordered
    // and the buffer need not exceed the reference count.
    if (intraProfile && constraintSet3) {
        s.dpbFrames = static_cast<uint8_t>(s.maxRefFrames * (subset ? 2 : 1));
        s.reorderFrames = 0;
    } else {
        s.dpbFrames = static_cast<uint8_t>(maxDpbFrames);
        // Without stated limits the reorder depth is assumed to be the whole buffer.
        s.reorderFrames = static_cast<uint8_t>(maxDpbFrames);
    }
    if (limits.restricted) {
        // The bitstream restriction of a subset set is read as counting the
        // pictures of one view, as encoders of one view write it into the
        // sets that become both views' (x264's max_dec_frame_buffering and
        // max_num_reorder_frames are its own view's), and scaled by the two
        // views: the buffer holds both views' pictures and the reorder depth
        // counts the waiting pictures of both. Figures that already count
        // both views only delay output within the 16 frames two views may
        // hold; read per view unscaled, pictures left early, out of order.
        const unsigned views = subset ? 2 : 1;
        // A subset set with one reference, a buffering of 2 and a reorder depth of 1 gets 2 * 2 =
        // 4 frames and a depth of 2. The depth is then held to the buffer size.
        const unsigned buffering = std::max<unsigned>(s.maxRefFrames, limits.maxDecFrameBuffering) * views;
        s.dpbFrames = static_cast<uint8_t>(subset ? std::min(buffering, 16u) : buffering);
        s.reorderFrames = static_cast<uint8_t>(std::min<unsigned>(limits.maxNumReorderFrames * views, s.dpbFrames));
    }

    AvcFrame layout;
    computeLayout(s, &layout);
    // Cropping is part of the layout, so a change of crop alone also drops the buffers; a change
    // in buffer count alone does not.
    if (std::memcmp(&layout, &d->frameLayout, sizeof layout) != 0) {
        // The wait comes before the reset and the release, so a failed wait returns with the old
        // layout, buffers and sets still in place.
        if (waitForPictures(d) != 0) return kNoBuffers;
        resetDecodingState(d);
        d->decodeMarks = 0;
        releasePictureBuffers(d);
        d->frameLayout = layout;
        // Plane sizes use full macroblock rows, not the cropped height: 1920 x 16 x 68 bytes of
        // luma and 1920 x 8 x 68 of chroma for a 1080-line picture.
        d->lumaPlaneSize = layout.strideY * 16 * s.frameHeightInMbs;
        d->chromaPlaneSize = layout.strideC * 8 * s.frameHeightInMbs;
    }

    if (subset) {
        d->subsetSps = s;
        // A parsed set has a bit depth of at least 8, so 0 marks an empty one. A subset set that
        // arrives first thus serves as the base set until a real one comes.
        if (d->sps.bit_depth_luma == 0) d->sps = s;
    } else {
        d->sps = s;
    }
    // The two views share one buffer, which holds the references of both;
    // each view keeps as many as its own set allows (the base view's are
    // those of its set and level alone, up to 16).
    if (d->subsetSps.bit_depth_luma != 0) {
        // This runs after either kind of set once a subset set is stored, so a new base set also
        // takes over the shared sizes. With 4 references in each view, a subset buffer of 6 grows
        // to 8.
        d->subsetSps.dpbFrames = std::max<uint8_t>(
            static_cast<uint8_t>(d->subsetSps.maxRefFrames + d->sps.maxRefFrames), d->subsetSps.dpbFrames);
        d->sps.dpbFrames = d->subsetSps.dpbFrames;
        d->sps.reorderFrames = d->subsetSps.reorderFrames;
    }
    return 0;
}

int parsePicParamSet(AvcDecoder* d, AvcReleaseCallback, void*)
{
    AvcBitReader* r = &d->bits;
    AvcPicParamSet p;
    std::memset(&p, 0, sizeof p);
    // The id picks the slot in d->pps, while the sequence set id read next is ignored because just
    // one base set is kept.
    const unsigned id = readUe(r, 255);
    readUe(r, 31);
    p.entropy_coding_mode_flag = static_cast<uint8_t>(readBit(r));
    p.bottom_field_pic_order_in_frame_present_flag = static_cast<uint8_t>(readBit(r));
    // Slice groups are refused at once, as the syntax they would add here is not parsed.
    if (readUe(r, 7) > 0) return kRefused;  // slice groups
    p.num_ref_idx_l0_default_active = static_cast<uint8_t>(readUe(r, 31) + 1);
    p.num_ref_idx_l1_default_active = static_cast<uint8_t>(readUe(r, 31) + 1);
    p.weighted_pred_flag = static_cast<uint8_t>(readBit(r));
    p.weighted_bipred_idc = static_cast<uint8_t>(readBits(r, 2));
    // The value is coded relative to 26, so -26..25 is stored as 0..51. The one read after it is
    // discarded.
    p.pic_init_qp = static_cast<uint8_t>(readSe(r, -26, 25) + 26);
    readSe(r, -26, 25);
    p.chroma_qp_index_offset = static_cast<int8_t>(readSe(r, -12, 12));
    // The second offset equals the first unless the optional tail below supplies its own.
    p.second_chroma_qp_index_offset = p.chroma_qp_index_offset;
    p.deblocking_filter_control_present_flag = static_cast<uint8_t>(readBit(r));
    p.constrained_intra_pred_flag = static_cast<uint8_t>(readBit(r));
    p.redundant_pic_cnt_present_flag = static_cast<uint8_t>(readBit(r));
    // Acted on only after the tail is read, so leftover data is reported ahead of an unsupported
    // feature.
    const bool refused = p.constrained_intra_pred_flag != 0;
    if (moreRbspData(r)) {
        p.transform_8x8_mode_flag = static_cast<uint8_t>(readBit(r));
        p.pic_scaling_matrix_present_flag = static_cast<uint8_t>(readBit(r));
        // Without this flag the lists stay zero, so the flag has to be checked before they are
        // used.
        if (p.pic_scaling_matrix_present_flag) {
            // The fallback lists come from the base set as it stands now, so that set must arrive
            // first; replacing it later does not update picture sets already stored.
            if (d->sps.seq_scaling_matrix_present_flag) {
                std::memcpy(p.scalingLists4x4, d->sps.scalingLists4x4, sizeof p.scalingLists4x4);
                std::memcpy(p.scalingLists8x8, d->sps.scalingLists8x8, sizeof p.scalingLists8x8);
            } else {
                std::memcpy(p.scalingLists4x4[0], avcDefault4x4Intra.data(), 16);
                std::memcpy(p.scalingLists4x4[3], avcDefault4x4Inter.data(), 16);
                std::memcpy(p.scalingLists8x8[0], avcDefault8x8Intra.data(), 64);
                std::memcpy(p.scalingLists8x8[1], avcDefault8x8Inter.data(), 64);
            }
            parseScalingList(r, p.scalingLists4x4, p.scalingLists8x8, p.transform_8x8_mode_flag != 0,
                             d->sps.chroma_format_idc);
        }
        p.second_chroma_qp_index_offset = static_cast<int8_t>(readSe(r, -12, 12));
        if (moreRbspData(r)) return kBadMessage;
    }
    if (refused) return kRefused;
    d->pps[id] = p;
    // A parsed set has at least one default list 0 reference, so 0 marks slot 0 as empty. Set 1
    // then fills it until a set with id 0 overwrites it.
    if (id == 1 && d->pps[0].num_ref_idx_l0_default_active == 0) d->pps[0] = p;
    return 0;
}

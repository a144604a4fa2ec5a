#pragma once
// Pairing of the two decoded views of an MVC title into stereo frames. The
// decoder's pictures are copied out and kept by picture order count; each
// base picture is paired with the dependent picture of the same count and
// timed by its own base packet's time. A pair's stereo frame is made when it
// is taken, so the pairs a drain makes at once wait as their two views and
// not also as 3840-wide frames beside them. Used on the player's
// demultiplexing thread only.

#include "mvc/avc_decoder.h"
#include "mvc/mvc_stereo_frame.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>

struct AVFrame;

class MvcViewPairing {
public:
    MvcViewPairing() = default;
    MvcViewPairing(const MvcViewPairing&) = delete;
    MvcViewPairing& operator=(const MvcViewPairing&) = delete;
    ~MvcViewPairing();

    // With the base view right, the dependent view is the left eye.
    void setBaseViewRight(bool right) { baseViewRight_ = right; }

    // The base picture of `poc` came in the packet of time `timestamp`.
    void noteBaseTime(int32_t poc, int64_t timestamp) { timeByPoc_[poc] = timestamp; }

    // Keeps copies of the frame's views that are newer than the last pair
    // and not kept yet; false with a sentence in `error`.
    bool addPicture(const AvcFrame& frame, std::string& error);

    // Only the base view comes (its partner view is lost): every base
    // picture is both eyes, counted as flat, not as repaired.
    void setBaseOnly(bool baseOnly) { baseOnly_ = baseOnly; }

    // Pairs the oldest base pictures with their partners. Normal mode keeps
    // four base pictures back (later pictures may still come before them in
    // output order) and waits at a base picture whose partner has not come
    // yet; `drain` pairs all of them. A base picture whose partner will not
    // come (a later dependent picture is here, more than kPartnerWait base
    // pictures wait, or at the drain) is shown as both eyes and counted.
    bool pair(bool drain, std::string& error);

    // The oldest pair's stereo frame, or null; the caller frees it. A frame
    // that cannot be made (no memory) drops its pair, and the next pair
    // call fails with the reason.
    AVFrame* takeFrame();

    // Forgets pictures, times and the last pair (a clip change or flush);
    // pairs already made stay.
    void clearPictures();
    // Also drops the pairs made.
    void clear();

    size_t basePictureCount() const { return base_.size(); }
    size_t dependentPictureCount() const { return dependent_.size(); }
    // Pairs made and not taken yet.
    size_t frameCount() const { return pairs_.size(); }
    // Pairs made since construction, those of them that stand in for a
    // lost dependent picture, and those made while only the base view came.
    uint64_t framesMade() const { return framesMade_; }
    uint64_t framesRepaired() const { return framesRepaired_; }
    uint64_t flatFrames() const { return flatFrames_; }

    static constexpr size_t kPartnerWait = 8;

private:
    bool keep(std::map<int32_t, AVFrame*>& pool, int32_t poc, const uint8_t* y, const uint8_t* cb,
              const uint8_t* cr, const AvcFrame& layout, std::string& error);
    static void freePool(std::map<int32_t, AVFrame*>& pool);
    bool partnerLost(int32_t poc, bool drain) const;

    // Two views paired, waiting to become a stereo frame.
    struct Pair {
        AVFrame* left = nullptr;
        AVFrame* right = nullptr;
        int64_t time = 0;
    };
    static void freePair(Pair& pair);

    YuvFramePool viewFrames_, stereoFrames_;
    std::map<int32_t, AVFrame*> base_, dependent_;
    std::map<int32_t, int64_t> timeByPoc_;
    std::deque<Pair> pairs_;
    std::string takeError_;
    int64_t lastPairedPoc_ = -1;
    bool baseViewRight_ = false;
    bool baseOnly_ = false;
    uint64_t framesMade_ = 0, framesRepaired_ = 0, flatFrames_ = 0;
};

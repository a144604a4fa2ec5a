#pragma once
// Pairing of the two decoded views of an MVC title into stereo frames. The
// decoder's pictures are copied out and kept by picture order count; each
// base picture is paired with the dependent picture of the same count and
// timed by its own base packet's time. Used on the player's demultiplexing
// thread only.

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

    // Pairs the oldest base pictures with their partners. Normal mode keeps
    // four base pictures back (later pictures may still come before them in
    // output order) and stops without error at a base picture whose partner
    // has not come yet, unless more than 32 wait; `drain` pairs all of them,
    // and a missing partner is an error.
    bool pair(bool drain, std::string& error);

    // The oldest stereo frame, or null; the caller frees it.
    AVFrame* takeFrame();

    // Forgets pictures, times and the last pair (a clip change or flush);
    // frames already paired stay.
    void clearPictures();
    // Also drops the paired frames.
    void clear();

    size_t basePictureCount() const { return base_.size(); }
    size_t dependentPictureCount() const { return dependent_.size(); }
    size_t frameCount() const { return frames_.size(); }
    // Stereo frames made since construction.
    uint64_t framesMade() const { return framesMade_; }

private:
    bool keep(std::map<int32_t, AVFrame*>& pool, int32_t poc, const uint8_t* y, const uint8_t* cb,
              const uint8_t* cr, const AvcFrame& layout, std::string& error);
    static void freePool(std::map<int32_t, AVFrame*>& pool);

    YuvFramePool viewFrames_, stereoFrames_;
    std::map<int32_t, AVFrame*> base_, dependent_;
    std::map<int32_t, int64_t> timeByPoc_;
    std::deque<AVFrame*> frames_;
    int64_t lastPairedPoc_ = -1;
    bool baseViewRight_ = false;
    uint64_t framesMade_ = 0;
};

/*
 * Matches the base and dependent pictures of a title by picture order count and turns each match
 * into a stereo frame. addPicture copies both views into two ordered maps, pair moves the lowest
 * base picture with its partner and time into a list of pairs, and takeFrame builds a frame from
 * the oldest pair. Each AVFrame has one owner at a time: a map, then a pair, which is freed once
 * its stereo frame is made.
 */
#include "mvc/mvc_view_pairing.h"

#include "mvc/mvc_stereo_frame.h"

extern "C" {
#include <libavutil/frame.h>
}

MvcViewPairing::~MvcViewPairing() { clear(); }

void MvcViewPairing::freePool(std::map<int32_t, AVFrame*>& pool)
{
    for (auto& [poc, frame] : pool) av_frame_free(&frame);
    pool.clear();
}

void MvcViewPairing::freePair(Pair& pair)
{
    av_frame_free(&pair.left);
    av_frame_free(&pair.right);
}

void MvcViewPairing::clearPictures()
{
    // Pairs already made and a pending take error stay; clear drops those too. With lastPairedPoc_
    // back at -1, order counts from 0 on are accepted again.
    freePool(base_);
    freePool(dependent_);
    timeByPoc_.clear();
    lastPairedPoc_ = -1;
}

void MvcViewPairing::clear()
{
    clearPictures();
    for (Pair& pair : pairs_) freePair(pair);
    pairs_.clear();
    takeError_.clear();
}

bool MvcViewPairing::keep(std::map<int32_t, AVFrame*>& pool, int32_t poc, const uint8_t* y, const uint8_t* cb,
                          const uint8_t* cr, const AvcFrame& layout, std::string& error)
{
    // A missing plane, a picture at or before the last pair, or a second one of the same order
    // count is skipped without an error. Letting a late one in would put frames out of order.
    if (!y || !cb || !cr || poc <= lastPairedPoc_ || pool.count(poc)) return true;
    MvcViewPlanes planes;
    planes.y = y;
    planes.cb = cb;
    planes.cr = cr;
    planes.strideY = layout.strideY;
    planes.strideC = layout.strideC;
    planes.width = layout.widthY;
    planes.height = layout.heightY;
    AVFrame* copy = copyViewPicture(planes, viewFrames_);
    if (!copy) {
        error = "Could not allocate MVC view planes.";
        return false;
    }
    pool.emplace(poc, copy);
    return true;
}

bool MvcViewPairing::addPicture(const AvcFrame& frame, std::string& error)
{
    // Only 8-bit 4:2:0 passes: 1920 x 1080 luma needs 960 x 540 chroma. The second view's planes
    // are copied with this same layout.
    if (frame.bitDepthY != 8 || frame.bitDepthC != 8 || frame.widthY <= 0 || frame.heightY <= 0 ||
        frame.widthC != (frame.widthY + 1) / 2 || frame.heightC != (frame.heightY + 1) / 2) {
        error = "Unsupported MVC frame layout.";
        return false;
    }
    if (!keep(base_, frame.poc, frame.samplesY, frame.samplesCb, frame.samplesCr, frame, error)) return false;
    if (frame.samplesY2 &&
        !keep(dependent_, frame.poc2, frame.samplesY2, frame.samplesCb2, frame.samplesCr2, frame, error))
        return false;
    if (dependent_.size() > 64) {
        error = "MVC dependent pictures are not matching the base view.";
        return false;
    }
    return true;
}

bool MvcViewPairing::partnerLost(int32_t poc, bool drain) const
{
    if (drain || baseOnly_) return true;
    // Each view leaves the decoder in picture order: once a later
    // dependent picture is here, or the view stopped coming for a while,
    // this one will not come.
    return dependent_.upper_bound(poc) != dependent_.end() || base_.size() > kPartnerWait;
}

bool MvcViewPairing::pair(bool drain, std::string& error)
{
    // takeFrame has no error parameter, so its failure is kept and reported here, on the next
    // call.
    if (!takeError_.empty()) {
        error = std::move(takeError_);
        takeError_.clear();
        return false;
    }
    // Four base pictures are held back so that one with a lower order count can still arrive. If
    // 0, 8, 4, 2 and 6 are held, 0 is paired and the rest wait. Draining empties the map.
    while (drain ? !base_.empty() : base_.size() > 4) {
        const auto basePicture = base_.begin();
        const int32_t poc = basePicture->first;
        const auto partner = dependent_.find(poc);
        AVFrame* base = basePicture->second;
        AVFrame* dependent = nullptr;
        if (partner != dependent_.end()) {
            dependent = partner->second;
        } else if (!partnerLost(poc, drain)) {
            // Waiting is no error. Later base pictures wait as well, which keeps the pairs in
            // order.
            return true;
        }
        const auto time = timeByPoc_.find(poc);
        // The failures from here on return before anything leaves the maps, so clear can still
        // free both pictures.
        if (time == timeByPoc_.end()) {
            error = "MVC stereo views have incompatible timing or dimensions.";
            return false;
        }
        if (dependent && (base->width != dependent->width || base->height != dependent->height)) {
            error = "MVC stereo views have incompatible timing or dimensions.";
            return false;
        }
        Pair made;
        if (dependent) {
            made.left = baseViewRight_ ? dependent : base;
            made.right = baseViewRight_ ? base : dependent;
            // Erasing the entry doesn't free the frame; the pair owns it now.
            dependent_.erase(partner);
        } else {
            // Without its partner the base picture is both eyes: a flat
            // moment, never a right eye of another moment beside it.
            made.left = base;
            // The clone is a second reference to the same planes, so freePair can free left and
            // right separately.
            made.right = av_frame_clone(base);
            if (!made.right) {
                error = "Could not allocate MVC frame.";
                return false;
            }
            if (baseOnly_) ++flatFrames_;
            else ++framesRepaired_;
        }
        made.time = time->second;
        lastPairedPoc_ = poc;
        base_.erase(basePicture);
        // Pictures at or before the pair are never shown now, nor are the
        // times of base pictures that were never kept.
        for (auto it = dependent_.begin(); it != dependent_.end() && it->first <= poc;) {
            av_frame_free(&it->second);
            it = dependent_.erase(it);
        }
        // The bound takes in poc itself: after pair 4, the times of 2 and 4 go and that of 6
        // stays. This ends the iterator time, whose value is already in the pair.
        timeByPoc_.erase(timeByPoc_.begin(), timeByPoc_.upper_bound(poc));
        pairs_.push_back(made);
        ++framesMade_;
    }
    return true;
}

AVFrame* MvcViewPairing::takeFrame()
{
    if (pairs_.empty()) return nullptr;
    Pair next = pairs_.front();
    pairs_.pop_front();
    std::string error;
    // The views are copied, so the pair is freed whether or not this succeeds. Null therefore
    // means either no pair or a failed one, and a failed pair isn't tried again.
    AVFrame* stereo = makeStereoFrame(*next.left, *next.right, next.time, stereoFrames_, error);
    freePair(next);
    if (!stereo && takeError_.empty()) takeError_ = error;
    return stereo;
}

/*
 * Hands out frames whose deleter wipes them and puts them back on a shelf, where the next acquire
 * finds them. The pool owns the shelf and the deleters refer to it weakly, so a frame may outlive
 * its pool.
 */
#include "common/video_frame_pool.h"

#include <mutex>
#include <utility>
#include <vector>

struct VideoFramePool::Shelf {
    std::mutex mutex;
    std::vector<std::unique_ptr<VideoFrame>> idle;
    size_t capacity = 0;
};

namespace {

// Back to its start values; the plane vectors keep their memory.
void clearKeepingPlanes(VideoFrame& frame)
{
    // Set aside first, since assigning a fresh frame would give up the buffers.
    std::array<std::vector<uint8_t>, 3> planes = std::move(frame.planes);
    frame = VideoFrame{};
    frame.planes = std::move(planes);
    for (std::vector<uint8_t>& plane : frame.planes) plane.clear();
}

}  // namespace

VideoFramePool::VideoFramePool(size_t capacity) : shelf_(std::make_shared<Shelf>())
{
    shelf_->capacity = capacity;
    // With the room reserved, the push in the deleter never has to allocate.
    shelf_->idle.reserve(capacity);
}

VideoFramePool::~VideoFramePool() = default;

std::shared_ptr<VideoFrame> VideoFramePool::acquire()
{
    std::unique_ptr<VideoFrame> frame;
    {
        std::lock_guard lock(shelf_->mutex);
        if (!shelf_->idle.empty()) {
            frame = std::move(shelf_->idle.back());
            shelf_->idle.pop_back();
        }
    }
    if (!frame) frame = std::make_unique<VideoFrame>();
    std::weak_ptr<Shelf> home = shelf_;
    return std::shared_ptr<VideoFrame>(frame.release(), [home](VideoFrame* released) {
        std::unique_ptr<VideoFrame> owned(released);
        const std::shared_ptr<Shelf> shelf = home.lock();
        if (!shelf) return;
        clearKeepingPlanes(*owned);
        // Declared after the frame and therefore released before it: a surplus frame is freed
        // outside the lock.
        std::lock_guard lock(shelf->mutex);
        if (shelf->idle.size() < shelf->capacity) shelf->idle.push_back(std::move(owned));
    });
}

size_t VideoFramePool::idleCount() const
{
    std::lock_guard lock(shelf_->mutex);
    return shelf_->idle.size();
}

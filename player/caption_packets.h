#pragma once
// The latest packets of every caption track, kept as the demultiplexing
// thread reads them. The reading runs ahead of the picture, so by the time
// a caption track is chosen the packet of the cue running at the picture
// (and of cues just ahead of it) has long been read; decoding the kept
// packets of the chosen track shows those cues at once. Owned by the
// demultiplexing thread; emptied when the reading moves (a seek) or the
// media closes.

extern "C" {
#include <libavcodec/packet.h>
}

#include <cstddef>
#include <deque>
#include <map>
#include <memory>

// Kept per track: the newest packets up to this many and this many bytes
// (a text cue is one small packet; a bitmap cue a few larger ones, and a
// disc may carry tens of bitmap tracks).
inline constexpr size_t maxHeldCaptionPackets = 32;
inline constexpr size_t maxHeldCaptionBytes = 1024 * 1024;

class CaptionPacketHistory {
public:
    // Keeps a reference to the packet under its stream index, dropping the
    // oldest of that stream beyond the limits; a packet that cannot be
    // referenced is not kept.
    void hold(const AVPacket& packet);
    // The kept packets of a stream, oldest first.
    template <class Visit>
    void forEach(int streamIndex, Visit visit) const
    {
        const auto found = streams_.find(streamIndex);
        if (found == streams_.end()) return;
        for (const PacketPointer& packet : found->second.packets) visit(*packet);
    }
    size_t count(int streamIndex) const;
    void clear() { streams_.clear(); }

private:
    struct PacketFreer {
        void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    };
    using PacketPointer = std::unique_ptr<AVPacket, PacketFreer>;
    struct Stream {
        std::deque<PacketPointer> packets;
        size_t bytes = 0;
    };
    std::map<int, Stream> streams_;
};

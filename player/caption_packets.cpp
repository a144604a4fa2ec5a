/*
 * Keeps a bounded queue of packet references per stream index, with a running byte total that hold
 * raises on append and lowers on eviction.
 */
#include "player/caption_packets.h"

void CaptionPacketHistory::hold(const AVPacket& packet)
{
    // The reference is made before streams_ is touched, so a failure leaves no empty entry behind.
    PacketPointer copy(av_packet_alloc());
    if (!copy || av_packet_ref(copy.get(), &packet) < 0) return;
    Stream& stream = streams_[packet.stream_index];
    stream.bytes += static_cast<size_t>(copy->size > 0 ? copy->size : 0);
    stream.packets.push_back(std::move(copy));
    // The newest packet stays even when it alone is over the byte limit.
    while (stream.packets.size() > 1 &&
           (stream.packets.size() > maxHeldCaptionPackets || stream.bytes > maxHeldCaptionBytes)) {
        // Read before pop_front frees the packet.
        const int size = stream.packets.front()->size;
        stream.bytes -= static_cast<size_t>(size > 0 ? size : 0);
        stream.packets.pop_front();
    }
}

size_t CaptionPacketHistory::count(int streamIndex) const
{
    const auto found = streams_.find(streamIndex);
    return found == streams_.end() ? 0 : found->second.packets.size();
}

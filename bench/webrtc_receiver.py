#!/usr/bin/python3
"""The live benchmark's baseline: a plain GStreamer receiver of the browser
stream, doing no more than receive and decode. It answers the offer in a
session folder as the program does (answer.sdp through a ".pending" file
once ICE gathering is complete) and decodes the VP8 video into a fakesink,
with the program's elements: webrtcbin (with the program's latency),
rtpvp8depay and vp8dec, whose I420 frames the program takes as they come.
Once a second it prints the number of frames decoded so far.

    webrtc_receiver.py FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "live"))

import gi  # noqa: E402

gi.require_version("Gst", "1.0")
gi.require_version("GstSdp", "1.0")
gi.require_version("GstWebRTC", "1.0")
from gi.repository import GLib, Gst, GstSdp, GstWebRTC  # noqa: E402

from webrtc_sender import add_loopback, log, write_through_pending  # noqa: E402


class Receiver:
    def __init__(self, folder):
        self.folder = folder
        self.pipeline = Gst.Pipeline.new("receiver")
        self.peer = Gst.ElementFactory.make("webrtcbin", "peer")
        self.peer.set_property("bundle-policy", GstWebRTC.WebRTCBundlePolicy.MAX_BUNDLE)
        # The program's jitter buffer latency (live/browser_stream.cpp), so
        # that both hand the packets to the decoder alike.
        self.peer.set_property("latency", 20)
        self.pipeline.add(self.peer)
        self.ice_objects = add_loopback(self.peer)
        self.peer.connect("pad-added", self.on_pad)
        self.peer.connect("notify::ice-gathering-state", self.on_gathering)
        self.answered = False
        self.decoded = 0

    def start(self):
        with open(os.path.join(self.folder, "offer.sdp")) as f:
            _, message = GstSdp.SDPMessage.new_from_text(f.read())
        self.pipeline.set_state(Gst.State.PLAYING)
        offer = GstWebRTC.WebRTCSessionDescription.new(GstWebRTC.WebRTCSDPType.OFFER, message)
        promise = Gst.Promise.new_with_change_func(self.on_offer_set, None)
        self.peer.emit("set-remote-description", offer, promise)

    def on_offer_set(self, promise, _):
        reply = promise.get_reply()
        if reply is not None and reply.has_field("error"):
            log("receiver: the offer was refused: %s" % reply.to_string())
            return
        self.peer.emit("create-answer", None, Gst.Promise.new_with_change_func(self.on_answer, None))

    def on_answer(self, promise, _):
        reply = promise.get_reply()
        answer = reply.get_value("answer") if reply is not None and reply.has_field("answer") else None
        if answer is None:
            log("receiver: no answer: %s" % (reply.to_string() if reply else "no reply"))
            return
        self.peer.emit("set-local-description", answer, Gst.Promise.new())

    def on_gathering(self, peer, _):
        if peer.get_property("ice-gathering-state") != GstWebRTC.WebRTCICEGatheringState.COMPLETE:
            return
        if self.answered:
            return
        self.answered = True
        text = peer.get_property("local-description").sdp.as_text()
        write_through_pending(os.path.join(self.folder, "answer.sdp"), text)
        log("receiver answer written")

    def on_pad(self, _peer, pad):
        if pad.direction != Gst.PadDirection.SRC:
            return
        decode = Gst.parse_bin_from_description("rtpvp8depay ! vp8dec ! fakesink name=sink sync=false", True)
        decode.get_by_name("sink").get_static_pad("sink").add_probe(Gst.PadProbeType.BUFFER, self.on_decoded)
        self.pipeline.add(decode)
        decode.sync_state_with_parent()
        pad.link(decode.get_static_pad("sink"))


    def on_decoded(self, _pad, _info):
        self.decoded += 1
        return Gst.PadProbeReturn.OK

    def report(self):
        log("decoded %d" % self.decoded)
        return True


def main():
    Gst.init(None)
    receiver = Receiver(sys.argv[1])
    receiver.start()
    GLib.timeout_add(1000, receiver.report)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

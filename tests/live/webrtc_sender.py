#!/usr/bin/python3
"""A sending peer for the browser stream's tests, doing what the browser
extension does: it sends a VP8 picture whose top row of blocks spells a frame
counter, writes its SDP offer (with all of its candidates) into the session
folder, touches "heartbeat", and takes the answer from the folder.

    webrtc_sender.py FOLDER [--number N] [--width W] [--height H] [--fps F]
                            [--heartbeat-seconds S] [--no-heartbeat]
                            [--halves R,G,B:R,G,B] [--swap-seconds S]
                            [--times FILE]

With --number N above 0 the offer goes to offer-N.sdp and, once written, N
into "state", as for a new connection. The counter is bit i of block i
(16 x 16 pixels, bright for 1), least significant bit first, 16 bits.
The picture around it is grey, or with --halves its left and right halves
in the two colours (BT.601, limited range), exchanged every --swap-seconds
of frames when given. --times appends "counter seconds" for each frame as it
is sent, the seconds of the monotonic clock.
"""
import argparse
import ctypes
import os
import sys
import time

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstSdp", "1.0")
gi.require_version("GstWebRTC", "1.0")
from gi.repository import GLib, Gst, GstSdp, GstWebRTC  # noqa: E402

BLOCK = 16
BITS = 16


def write_through_pending(path, text):
    with open(path + ".pending", "w") as f:
        f.write(text)
    os.rename(path + ".pending", path)


def object_pointer(obj):
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype = ctypes.c_void_p
    get.argtypes = [ctypes.py_object, ctypes.c_char_p]
    return get(obj.__gpointer__, None)


def add_loopback(peer):
    """libnice leaves loopback out of its gathering; name it explicitly."""
    nice = ctypes.CDLL("libnice.so.10")
    nice.nice_address_set_from_string.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
    nice.nice_agent_add_local_address.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    ice = peer.get_property("ice-agent")
    agent = ice.get_property("agent")
    address = ctypes.create_string_buffer(64)
    for text in (b"127.0.0.1",):
        if not nice.nice_address_set_from_string(address, text):
            raise RuntimeError("bad address")
        nice.nice_agent_add_local_address(object_pointer(agent), address)
    # Kept for the peer's lifetime: the wrappers hold references of their own.
    return ice, agent


def yuv601(rgb):
    """Limited-range BT.601 Y, Cb, Cr of an RGB colour of 0..255 channels."""
    r, g, b = (c / 255.0 for c in rgb)
    y = 16 + 65.481 * r + 128.553 * g + 24.966 * b
    cb = 128 - 37.797 * r - 74.203 * g + 112.0 * b
    cr = 128 + 112.0 * r - 93.786 * g - 18.214 * b
    return tuple(int(round(v)) for v in (y, cb, cr))


def parse_halves(text):
    left, right = text.split(":")
    return [tuple(int(c) for c in side.split(",")) for side in (left, right)]


def log(text):
    print("sender: " + text, file=sys.stderr, flush=True)


class Sender:
    def __init__(self, args):
        self.args = args
        self.folder = args.folder
        self.number = args.number
        suffix = "" if self.number == 0 else "-%d" % self.number
        self.offer_path = os.path.join(self.folder, "offer%s.sdp" % suffix)
        self.answer_path = os.path.join(self.folder, "answer%s.sdp" % suffix)
        self.counter = 0
        self.next_due = None
        self.offer_written = False
        self.answer_taken = False
        self.heartbeat_made = False
        self.started = time.monotonic()
        w, h = args.width, args.height
        self.pipeline = Gst.parse_launch(
            "appsrc name=src is-live=true format=time do-timestamp=false "
            "caps=video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1 ! "
            "vp8enc deadline=1 keyframe-max-dist=10 ! rtpvp8pay pt=96 ! "
            "application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000 ! "
            "webrtcbin name=peer bundle-policy=max-bundle" % (w, h, args.fps))
        self.src = self.pipeline.get_by_name("src")
        self.peer = self.pipeline.get_by_name("peer")
        self.ice_objects = add_loopback(self.peer)
        self.peer.connect("on-negotiation-needed", self.on_negotiation_needed)
        self.peer.connect("notify::ice-gathering-state", self.on_gathering)
        # GStreamer's I420 layout: rows padded to 4 bytes.
        self.y_stride = (w + 3) // 4 * 4
        self.y_size = self.y_stride * h
        self.c_stride = ((w + 1) // 2 + 3) // 4 * 4
        self.c_size = self.c_stride * ((h + 1) // 2)
        self.times = open(args.times, "a", buffering=1) if args.times else None
        if args.halves:
            left, right = parse_halves(args.halves)
            self.bases = [self.halves_picture(left, right), self.halves_picture(right, left)]
        else:
            self.bases = [b"\x80" * (self.y_size + 2 * self.c_size)]

    def halves_picture(self, left, right):
        """The three planes of a picture whose left half is `left`, right half `right`."""
        w, h = self.args.width, self.args.height
        yl, cbl, crl = yuv601(left)
        yr, cbr, crr = yuv601(right)
        half, c_half = w // 2, (w + 1) // 2 // 2
        c_width, c_height = (w + 1) // 2, (h + 1) // 2
        y_row = bytes([yl]) * half + bytes([yr]) * (w - half) + b"\x00" * (self.y_stride - w)
        cb_row = bytes([cbl]) * c_half + bytes([cbr]) * (c_width - c_half) + b"\x00" * (self.c_stride - c_width)
        cr_row = bytes([crl]) * c_half + bytes([crr]) * (c_width - c_half) + b"\x00" * (self.c_stride - c_width)
        return y_row * h + cb_row * c_height + cr_row * c_height

    def on_negotiation_needed(self, peer):
        promise = Gst.Promise.new_with_change_func(self.on_offer_created, None)
        peer.emit("create-offer", None, promise)

    def on_offer_created(self, promise, _):
        reply = promise.get_reply()
        offer = reply.get_value("offer") if reply else None
        if offer is None:
            log("no offer: %s" % (reply.to_string() if reply else "no reply"))
            return
        self.peer.emit("set-local-description", offer, Gst.Promise.new())

    def on_gathering(self, peer, _):
        if peer.get_property("ice-gathering-state") != GstWebRTC.WebRTCICEGatheringState.COMPLETE:
            return
        if self.offer_written:
            return
        text = peer.get_property("local-description").sdp.as_text()
        write_through_pending(self.offer_path, text)
        self.offer_written = True
        if self.number > 0:
            write_through_pending(os.path.join(self.folder, "state"), "%d\n" % self.number)
        log("offer written")

    def frame(self):
        w = self.y_stride
        base = 0
        if self.args.swap_seconds > 0:
            base = int(self.counter / (self.args.swap_seconds * self.args.fps)) % len(self.bases)
        picture = bytearray(self.bases[base])
        bright, dark = b"\xeb" * BLOCK, b"\x10" * BLOCK
        for bit in range(BITS):
            row = bright if (self.counter >> bit) & 1 else dark
            for y in range(BLOCK):
                start = y * w + bit * BLOCK
                picture[start:start + BLOCK] = row
        return bytes(picture)

    def tick(self):
        """Sends the frames that are due, so that timer slips do not lower the rate."""
        now = time.monotonic()
        # After a long stall the frames missed are not sent in a burst.
        if self.next_due is None or now - self.next_due > 0.5:
            self.next_due = now
        while now >= self.next_due:
            self.push()
            self.next_due += 1.0 / self.args.fps
        return True

    def push(self):
        buffer = Gst.Buffer.new_wrapped(self.frame())
        duration = Gst.SECOND // self.args.fps
        buffer.pts = self.counter * duration
        buffer.duration = duration
        if self.times:
            self.times.write("%d %.6f\n" % (self.counter, time.monotonic()))
        self.src.emit("push-buffer", buffer)
        self.counter += 1
        return True

    def poll(self):
        alive = self.args.heartbeat_seconds < 0 or time.monotonic() - self.started < self.args.heartbeat_seconds
        heartbeat = os.path.join(self.folder, "heartbeat")
        if not self.args.no_heartbeat and alive:
            # Made once; touched only while it is there, so that removing
            # it is seen.
            if not self.heartbeat_made:
                with open(heartbeat, "a"):
                    pass
                self.heartbeat_made = True
            try:
                os.utime(heartbeat)
            except FileNotFoundError:
                pass
        if self.offer_written and not self.answer_taken and os.path.exists(self.answer_path):
            with open(self.answer_path) as f:
                text = f.read()
            _, message = GstSdp.SDPMessage.new_from_text(text)
            answer = GstWebRTC.WebRTCSessionDescription.new(GstWebRTC.WebRTCSDPType.ANSWER, message)
            self.peer.emit("set-remote-description", answer, Gst.Promise.new())
            self.answer_taken = True
            log("answer taken")
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--number", type=int, default=0)
    parser.add_argument("--width", type=int, default=320)
    parser.add_argument("--height", type=int, default=240)
    parser.add_argument("--fps", type=int, default=30)
    parser.add_argument("--heartbeat-seconds", type=float, default=-1)
    parser.add_argument("--no-heartbeat", action="store_true")
    parser.add_argument("--halves", default="")
    parser.add_argument("--swap-seconds", type=float, default=0)
    parser.add_argument("--times", default="")
    args = parser.parse_args()
    Gst.init(None)
    sender = Sender(args)
    loop = GLib.MainLoop()
    bus = sender.pipeline.get_bus()
    bus.add_signal_watch()
    bus.connect("message::error", lambda _b, m: log("error: %s" % m.parse_error()[0].message))
    sender.pipeline.set_state(Gst.State.PLAYING)
    if not args.no_heartbeat:
        sender.poll()
    GLib.timeout_add(5, sender.tick)
    GLib.timeout_add(100, sender.poll)
    loop.run()


if __name__ == "__main__":
    main()

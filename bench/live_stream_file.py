#!/usr/bin/python3
"""The live benchmark's file of the stream it sends: the sending peer's
pictures (tests/live/webrtc_sender.py: a grey picture whose top row of
16 x 16 blocks spells the frame counter) through the same VP8 encoder and
settings, written into a WebM file instead of being sent.

    live_stream_file.py FILE --width W --height H --fps F --frames N
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "live"))

import gi  # noqa: E402

gi.require_version("Gst", "1.0")
from gi.repository import Gst  # noqa: E402

from webrtc_sender import BITS, BLOCK  # noqa: E402


def picture(counter, width, height):
    """The sender's I420 planes (rows padded to 4 bytes) for one counter."""
    y_stride = (width + 3) // 4 * 4
    c_stride = ((width + 1) // 2 + 3) // 4 * 4
    planes = bytearray(b"\x80" * (y_stride * height + 2 * c_stride * ((height + 1) // 2)))
    bright, dark = b"\xeb" * BLOCK, b"\x10" * BLOCK
    for bit in range(BITS):
        row = bright if (counter >> bit) & 1 else dark
        for y in range(BLOCK):
            start = y * y_stride + bit * BLOCK
            planes[start:start + BLOCK] = row
    return bytes(planes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--width", type=int, required=True)
    parser.add_argument("--height", type=int, required=True)
    parser.add_argument("--fps", type=int, required=True)
    parser.add_argument("--frames", type=int, required=True)
    args = parser.parse_args()
    Gst.init(None)
    pipeline = Gst.parse_launch(
        "appsrc name=src format=time block=true "
        "caps=video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1 ! "
        "vp8enc deadline=1 keyframe-max-dist=10 ! webmmux ! filesink name=sink"
        % (args.width, args.height, args.fps))
    pipeline.get_by_name("sink").set_property("location", args.file)
    src = pipeline.get_by_name("src")
    pipeline.set_state(Gst.State.PLAYING)
    duration = Gst.SECOND // args.fps
    for counter in range(args.frames):
        buffer = Gst.Buffer.new_wrapped(picture(counter, args.width, args.height))
        buffer.pts = counter * duration
        buffer.duration = duration
        src.emit("push-buffer", buffer)
    src.emit("end-of-stream")
    message = pipeline.get_bus().timed_pop_filtered(120 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
    pipeline.set_state(Gst.State.NULL)
    if message is None or message.type != Gst.MessageType.EOS:
        print("live_stream_file: %s" % (message.parse_error()[0].message if message else "no end of stream"),
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

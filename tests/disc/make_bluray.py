#!/usr/bin/env python3
"""Writes a small Blu-ray disc folder (BDMV) for the disc tests.

No Debian tool authors Blu-ray discs, so this script writes the navigation
files itself around M2TS clips made by the ffmpeg command line:

  BDMV/index.bdmv, BDMV/MovieObject.bdmv    titles and their movie objects
  BDMV/PLAYLIST/0000N.mpls                  play items, chapter marks, stream
                                            tables and extension data
  BDMV/CLIPINF/0000N.clpi                   sequence, program and EP map of
                                            each clip (from ffprobe's packets)
  BDMV/STREAM/0000N.m2ts                    the clips
  BDMV/META/DL/bdmt_eng.xml                 the disc's title names
  BDMV/BACKUP/...                           the copy that players fall back on

Usage:
  make_bluray.py OUT_FOLDER [--clips CACHE] [--encrypted] [--bdplus]
                 [--iso FILE] [--mvc KIND] [--no-names] [--padded-main MBITS]
                 [--stereo MVC_COMPOSE | --stereo-navigation] [--base-view-right]
                 [--stereo-units FILE] [--fps N]

--clips keeps the encoded clips in a folder of their own so that several
discs share them; --encrypted adds AACS/Unit_Key_RO.inf (players then report
an AACS disc) and --bdplus also BDSVM/00000.svm (an AACS and BD+ disc); --iso writes a UDF image of the folder with genisoimage;
--mvc gives the main title's playlist an MVC dependent-view subpath in its
extension data (MVC_KINDS below); --no-names leaves out the title names;
--padded-main pads the main feature's first clip with null packets to a
constant rate of MBITS Mbit/s (the same seconds in many more bytes: the disc
benchmark reads a title of many read-ahead blocks from it).
--stereo writes a 3D disc instead (STEREO_* below): one title of two clips
whose left and right views are x264 streams of the same settings, made one
MVC stream by the test composer MVC_COMPOSE (tests/mvc/compose); the base
view goes into the title's clips (PID 0x1011), the dependent view into clips
of their own (PID 0x1012) that the playlist's type-8 SubPath names, both
muxed here; the views' own streams go beside the disc into OUT_FOLDER.eyes/
(NNNNN.left.h264, NNNNN.right.h264). --base-view-right marks the base view
as the right eye. --stereo-navigation writes only the 3D disc's navigation
files (index, movie objects, playlist), whose times follow from the clips'
picture counts alone, without composing or writing any clip.
--stereo-units writes the 3D disc of one title of one clip (with the AC-3
tone) from access units already composed (mvc-compose's output format), for
streams of any size and length; --fps gives their picture rate (default 25).
Every field is big-endian.
"""

import argparse
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys

# Clip number -> (seconds, audio languages, frame size, aspect code: 2 is
# 4:3, 3 is 16:9).
CLIPS = {
    1: (3.0, ["eng"], "320x180", 3),
    2: (1.5, ["eng"], "320x180", 3),
    3: (6.0, ["eng", "deu"], "320x180", 3),
    4: (4.0, ["eng", "deu"], "320x180", 3),
    5: (2.0, ["fra"], "240x180", 2),
    6: (2.5, ["eng"], "320x180", 3),
    7: (3.5, ["eng"], "320x180", 3),
    8: (4.5, ["eng"], "320x180", 3),
    9: (5.0, ["eng"], "320x180", 3),
}
# One title per playlist, in disc title order: the playlist number, its play
# items (clip number, first second, last second or None for the clip's end),
# chapter starts (seconds into the title), the title's name on the disc, and
# how its movie object names the playlist ("reg": through a register;
# otherwise an immediate number).
TITLES = [
    {"playlist": 1, "items": [(1, 0, None)], "chapters": [0.0, 1.5]},
    {"playlist": 2, "items": [(2, 0, None)], "chapters": [0.0]},
    # The main feature: two clips, two audio languages, five chapters.
    {"playlist": 3, "items": [(3, 0, None), (4, 0, None)], "chapters": [0.0, 2.0, 4.0, 6.0, 8.0],
     "name": "Main Feature"},
    {"playlist": 4, "items": [(5, 0, None)], "chapters": [0.0, 1.0], "object": "reg",
     "name": "Bonus"},
    {"playlist": 5, "items": [(6, 0, None)], "chapters": [0.0]},
    {"playlist": 6, "items": [(7, 0, None)], "chapters": [0.0, 2.0], "name": "Extras"},
    {"playlist": 7, "items": [(8, 0, None)], "chapters": [0.0, 1.5, 3.0]},
    # A title named in a CJK script.
    {"playlist": 8, "items": [(9, 0, None)], "chapters": [0.0, 2.5], "name": "東京物語"},
    # An excerpt of the main feature's first clip: the same clip with other
    # in and out times is a title of its own (from the clip's second colour
    # on, so that its preview differs from the main feature's).
    {"playlist": 9, "items": [(3, 4.0, 5.2)], "chapters": [0.0]},
]
MAIN_PLAYLIST = 3
# Across the middle half of its height every clip shows a band of a colour
# of its own (RGB), so that a test that sees a title's picture can tell which
# title it is: (from second, colour), a later entry drawn over the earlier
# one from its second on. The colours are far from black and from each
# other (at least 70 apart in one channel).
CLIP_COLOURS = {
    1: [(0, (230, 50, 40))],
    2: [(0, (40, 190, 60))],
    3: [(0, (50, 90, 230)), (3.0, (230, 210, 40))],
    4: [(0, (150, 60, 210))],
    5: [(0, (40, 210, 210))],
    6: [(0, (250, 140, 30))],
    7: [(0, (210, 210, 210))],
    8: [(0, (130, 70, 20))],
    9: [(0, (240, 120, 220))],
}
# Each audio language is a tone of its own on every clip, so that a test
# that hears the sound can tell which language plays.
LANGUAGE_TONES = {"eng": 440, "deu": 660, "fra": 550}
# Clips whose timestamps continue those of the clip before them in a title
# (seconds added to every timestamp), as on discs whose play items join.
CLIP_TS_OFFSET = {4: 6.0}
# Clips padded with null packets to a constant multiplex rate (bits per
# second; --padded-main): many megabytes over the same few seconds.
CLIP_MUXRATE = {}

# MVC dependent-view subpaths (--mvc): what the main title's extension data
# holds. "good" is a subpath a 3D player accepts; the others are each refused
# by it for one reason.
MVC_KINDS = ("good", "empty", "multi", "letters", "codec", "unmatched")
MVC_CLIP_BASE = 1000  # the dependent clip of base clip N is clip 1000 + N

# The 3D disc (--stereo): clip number -> (seconds, audio languages, frame
# size, aspect code) as in CLIPS (one AC-3 track in the base clips), its one
# title, and per clip the colour of the band across each eye (the right
# eye's picture is also mirrored), so that a test can tell the eyes apart.
# The second clip's timestamps start again where the first clip's did, so
# that the title moves them.
STEREO_CLIPS = {
    1: (1.92, ["eng"], "256x144", 3),
    2: (1.44, ["eng"], "256x144", 3),
}
STEREO_TITLES = [{"playlist": 1, "items": [(1, 0, None), (2, 0, None)], "chapters": [0.0, 1.92],
                  "name": "Stereo Feature"}]
STEREO_COLOURS = {
    1: ((230, 50, 40), (40, 190, 60)),
    2: ((50, 90, 230), (230, 210, 40)),
}
STEREO_X264 = "weightp=0:scenecut=0:b-adapt=0:keyint=12:min-keyint=12:bframes=2:b-pyramid=normal:slices=2:ref=3"
STEREO_START_PTS = 90000
# --stereo-units: the composed access units the one 3D clip is made of.
STEREO_UNITS = None
DEPENDENT_PID = 0x1012

FPS = 25
GOP = 12
CRF = 12
ENTRY_PID = 0xFFFF
VIDEO_PID = 0x1011
AUDIO_PID = 0x1100
PMT_PID = 0x0100
PTS_MASK = (1 << 33) - 1
# The video's frame rate code in the clip and playlist stream entries.
FRAME_RATE_CODES = {24: 2, 25: 3, 50: 6}


def video_attributes():
    """Video format 1080p (6) and the frame rate code, one byte."""
    return 6 << 4 | FRAME_RATE_CODES.get(FPS, 3)


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def lang(code):
    return code.encode("ascii")[:3].ljust(3, b"\0")


def run(argv):
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.stderr.write(result.stderr.decode(errors="replace"))
        raise SystemExit(f"{argv[0]} failed ({result.returncode})")
    return result.stdout


# ---------------------------------------------------------------- clips

def colour_band(segments):
    """The video filter that draws a clip's colour band."""
    boxes = []
    for start, (r, g, b) in segments:
        box = f"drawbox=x=0:y=ih/4:w=iw:h=ih/2:color=0x{r:02X}{g:02X}{b:02X}:t=fill"
        if start > 0:
            box += f":enable='gte(t,{start})'"
        boxes.append(box)
    return ",".join(boxes)


def make_clip(path, number):
    seconds, languages, size, _ = CLIPS[number]
    tones = [LANGUAGE_TONES[code] for code in languages]
    argv = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
            "-f", "lavfi", "-i", f"testsrc2=size={size}:rate={FPS}"]
    for tone in tones:
        argv += ["-f", "lavfi", "-i", f"sine=frequency={tone}:sample_rate=48000"]
    argv += ["-t", str(seconds), "-filter:v", colour_band(CLIP_COLOURS[number]), "-map", "0:v"]
    for i in range(len(languages)):
        argv += ["-map", f"{i + 1}:a"]
    # Key frames every GOP pictures and nowhere else (a colour that changes
    # is no scene cut). The flat band codes in few bytes: CRF keeps each clip
    # about as large as the plain pattern made it, so that a title still takes
    # many reads of a slow drive.
    argv += ["-c:v", "libx264", "-preset", "ultrafast", "-g", str(GOP), "-sc_threshold", "0", "-bf", "0",
             "-crf", str(CRF), "-pix_fmt", "yuv420p",
             "-c:a", "ac3", "-b:a", "64k"]
    for i, code in enumerate(languages):
        argv += [f"-metadata:s:a:{i}", f"language={code}"]
    if number in CLIP_TS_OFFSET:
        argv += ["-output_ts_offset", str(CLIP_TS_OFFSET[number])]
    if number in CLIP_MUXRATE:
        argv += ["-muxrate", str(CLIP_MUXRATE[number])]
    argv += ["-f", "mpegts", "-mpegts_m2ts_mode", "1", "-mpegts_flags", "+system_b", path + ".part"]
    run(argv)
    os.replace(path + ".part", path)


def probe_clip(path):
    """The clip's video packets as (source packet number, PTS, key) and its
    end PTS (90 kHz), from ffprobe."""
    out = run(["ffprobe", "-hide_banner", "-loglevel", "error", "-select_streams", "v:0",
               "-show_entries", "packet=pts,pos,flags,duration", "-of", "json", path])
    packets = json.loads(out)["packets"]
    entries = []
    end = 0
    for p in packets:
        if "pts" not in p or "pos" not in p:
            continue
        pts = int(p["pts"])
        entries.append((int(p["pos"]) // 192, pts, "K" in p.get("flags", "")))
        end = max(end, pts + int(p.get("duration", 90000 // FPS)))
    if not entries:
        raise SystemExit(f"no video packets in {path}")
    # The clip starts at its earliest timestamp of any stream (the audio
    # starts before the first picture): a player drops the packets of a
    # play item that lie before its IN time.
    first = json.loads(run(["ffprobe", "-hide_banner", "-loglevel", "error", "-show_entries", "format=start_time",
                            "-of", "json", path]))["format"]["start_time"]
    start = min(entries[0][1], round(float(first) * 90000))
    # The first entry point starts at the clip's first packet, so that a
    # read from it meets the program tables before the picture.
    entries[0] = (0, entries[0][1], entries[0][2])
    return entries, start, end


# ---------------------------------------------------------------- 3D clips

def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = (crc << 1) ^ 0x04C11DB7 if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def psi_section(table_id, extension, body):
    """A PSI section (PAT or PMT) with its CRC, behind a pointer field."""
    length = 5 + len(body) + 4
    section = bytes([table_id]) + be16(0xB000 | length) + be16(extension) + bytes([0xC1, 0, 0]) + body
    return bytes([0]) + section + be32(crc32_mpeg(section))


def pes_timestamp(marker, value):
    value &= PTS_MASK
    return bytes([marker << 4 | (value >> 29) & 0x0E | 1, (value >> 22) & 0xFF, (value >> 14) & 0xFE | 1,
                  (value >> 7) & 0xFF, (value << 1) & 0xFE | 1])


class M2tsWriter:
    """An M2TS stream of one video PID and optionally one AC-3 audio PID:
    192-byte source packets (a 4-byte arrival time before each transport
    packet), the program tables before every key picture, the clock
    reference in the first packet of each picture."""

    def __init__(self, pid, stream_type, audio_pid=None):
        self.pid = pid
        self.stream_type = stream_type
        self.audio_pid = audio_pid
        self.packets = []
        self.counters = {}

    def _packet(self, pid, payload, start, pcr=None):
        """One source packet of as much of `payload` as fits; the count."""
        counter = self.counters.get(pid, 0)
        self.counters[pid] = (counter + 1) & 15
        field = None  # the adaptation field after its length byte
        if pcr is not None:
            base, ext = pcr // 300, pcr % 300
            field = bytes([0x10]) + (base << 15 | 0x3F << 9 | ext).to_bytes(6, "big")
        room = 184 - (1 + len(field) if field is not None else 0)
        chunk = payload[:room]
        if len(chunk) < room:
            # Stuffing in the adaptation field fills the packet.
            need = 184 - len(chunk)
            if field is None:
                field = bytes([0]) + b"\xff" * (need - 2) if need >= 2 else b""
            else:
                field += b"\xff" * (need - 1 - len(field))
        flags = (0x40 if start else 0) | pid >> 8
        if field is None:
            body = bytes([0x47, flags, pid & 0xFF, 0x10 | counter]) + chunk
        else:
            body = bytes([0x47, flags, pid & 0xFF, 0x30 | counter, len(field)]) + field + chunk
        assert len(body) == 188, len(body)
        arrival = (len(self.packets) * 4000) & 0x3FFFFFFF
        self.packets.append(be32(arrival) + body)
        return len(chunk)

    def tables(self):
        pat = psi_section(0x00, 1, be16(1) + be16(0xE000 | PMT_PID))
        hdmv = bytes([0x05, 4]) + b"HDMV"
        info = be16(0xF000 | len(hdmv)) + hdmv
        stream = bytes([self.stream_type]) + be16(0xE000 | self.pid) + be16(0xF000)
        if self.audio_pid is not None:
            stream += bytes([0x81]) + be16(0xE000 | self.audio_pid) + be16(0xF000)
        pmt = psi_section(0x02, 1, be16(0xE000 | self.pid) + info + stream)
        self._packet(0, pat, True)
        self._packet(PMT_PID, pmt, True)

    def picture(self, data, pts, dts):
        """Writes one access unit as one PES; its first source packet number."""
        first = len(self.packets)
        if pts == dts:
            header = bytes([0x80, 0x80, 5]) + pes_timestamp(2, pts)
        else:
            header = bytes([0x80, 0xC0, 10]) + pes_timestamp(3, pts) + pes_timestamp(1, dts)
        pes = memoryview(b"\x00\x00\x01\xe0" + be16(0) + header + data)
        at = self._packet(self.pid, pes, True, pcr=(dts - 9000) * 300)
        while at < len(pes):
            at += self._packet(self.pid, pes[at:], False)
        return first

    def sound(self, frame, pts):
        """Writes one AC-3 frame as one PES of private stream 1."""
        header = bytes([0x80, 0x80, 5]) + pes_timestamp(2, pts)
        pes = b"\x00\x00\x01\xbd" + be16(len(header) + len(frame)) + header + frame
        at = self._packet(self.audio_pid, pes, True)
        while at < len(pes):
            at += self._packet(self.audio_pid, pes[at:], False)

    def data(self):
        # The disc's read unit is 32 source packets: the clip is filled up
        # with null packets to a whole unit.
        while len(self.packets) % 32:
            self._packet(0x1FFF, b"\xff" * 184, False)
        return b"".join(self.packets)


def make_eye(path, number, eye):
    seconds, _, size, _ = CLIPS[number]
    r, g, b = STEREO_COLOURS[number][eye]
    picture = f"drawbox=x=0:y=ih/4:w=iw:h=ih/2:color=0x{r:02X}{g:02X}{b:02X}:t=fill"
    if eye == 1:
        picture += ",hflip"
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=size={size}:rate={FPS}",
         "-frames:v", str(round(seconds * FPS)), "-vf", picture, "-c:v", "libx264", "-pix_fmt", "yuv420p",
         "-x264-params", STEREO_X264, "-f", "h264", path + ".part"])
    os.replace(path + ".part", path)


AC3_FRAME_BYTES = 256    # 64 kbit/s at 48 kHz
AC3_FRAME_TICKS = 2880   # 1,536 samples at 48 kHz, 90 kHz ticks


def make_sound(path, number):
    """The clip's sound as AC-3 frames, the tone of its first language."""
    seconds, languages, _, _ = CLIPS[number]
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         f"sine=frequency={LANGUAGE_TONES[languages[0]]}:sample_rate=48000", "-t", str(seconds), "-c:a", "ac3",
         "-b:a", "64k", "-f", "ac3", path + ".part"])
    os.replace(path + ".part", path)


def ac3_frames(path):
    with open(path, "rb") as f:
        data = f.read()
    frames = [data[i:i + AC3_FRAME_BYTES] for i in range(0, len(data), AC3_FRAME_BYTES)]
    if not frames or any(len(f) != AC3_FRAME_BYTES or f[:2] != b"\x0b\x77" for f in frames):
        raise SystemExit(f"{path}: not AC-3 frames of {AC3_FRAME_BYTES} bytes")
    return frames


def read_access_units(path):
    """(display position, base bytes, dependent bytes) per access unit, from
    the composer's file."""
    with open(path, "rb") as f:
        data = f.read()
    units = []
    at = 0
    while at < len(data):
        if data[at:at + 2] != b"AU":
            raise SystemExit(f"{path}: no access unit at {at}")
        position, base_size, dependent_size = struct.unpack(">III", data[at + 2:at + 14])
        at += 14
        units.append((position, data[at:at + base_size], data[at + base_size:at + base_size + dependent_size]))
        at += base_size + dependent_size
    return units


def nal_types(annex_b):
    """The NAL unit types of an Annex B byte string, in order."""
    types = []
    at = annex_b.find(b"\0\0\1")
    while at >= 0 and at + 3 < len(annex_b):
        types.append(annex_b[at + 3] & 31)
        at = annex_b.find(b"\0\0\1", at + 3)
    return types


def stereo_clip_times():
    """Each 3D clip's first and end PTS, from its picture count: the
    composer writes one access unit per picture of the eyes' streams."""
    tick = 90000 // FPS
    return {number: (STEREO_START_PTS, STEREO_START_PTS + round(CLIPS[number][0] * FPS) * tick) for number in CLIPS}


def make_stereo_clip(cache, number, composer):
    """The base and dependent clips of 3D clip `number` (cached): their
    M2TS files, the video entries of each and the clip's first and end PTS."""
    if STEREO_UNITS:
        units = read_access_units(STEREO_UNITS)
        # The clip lasts as long as its pictures; its sound is kept by length.
        CLIPS[number] = (len(units) / FPS,) + CLIPS[number][1:]
        sound = repr((CLIPS[number], [LANGUAGE_TONES[code] for code in CLIPS[number][1]])).encode()
        stem = os.path.join(cache, "stereo-sound-%s" % hashlib.sha1(sound).hexdigest()[:12])
        return stereo_clip_of_units(stem, number, units, [])
    recipe = repr((CLIPS[number], STEREO_COLOURS[number], STEREO_X264, FPS, STEREO_START_PTS,
                   [LANGUAGE_TONES[code] for code in CLIPS[number][1]])).encode()
    stem = os.path.join(cache, "stereo%02d-%s" % (number, hashlib.sha1(recipe).hexdigest()[:12]))
    eyes = [stem + ".left.h264", stem + ".right.h264"]
    for eye, path in enumerate(eyes):
        if not os.path.exists(path):
            make_eye(path, number, eye)
    units_file = stem + ".mvc"
    if not os.path.exists(units_file):
        run([composer, eyes[0], eyes[1], units_file])
    return stereo_clip_of_units(stem, number, read_access_units(units_file), eyes)


def stereo_clip_of_units(stem, number, units, eyes):
    """The two clips of composed access units, muxed with the clip's sound
    (kept as STEM.ac3)."""
    sound_file = stem + ".ac3"
    if CLIPS[number][1] and not os.path.exists(sound_file):
        make_sound(sound_file, number)
    sound = ac3_frames(sound_file) if CLIPS[number][1] else []
    tick = 90000 // FPS
    delay = max(max(k - position for k, (position, _, _) in enumerate(units)), 0)
    base = M2tsWriter(VIDEO_PID, 0x1B, AUDIO_PID if sound else None)
    dependent = M2tsWriter(DEPENDENT_PID, 0x20)
    base_entries, dependent_entries = [], []
    sound_at = 0
    for k, (position, base_bytes, dependent_bytes) in enumerate(units):
        pts = STEREO_START_PTS + position * tick
        dts = STEREO_START_PTS + (k - delay) * tick
        key = 5 in nal_types(base_bytes)
        views = ((base, base_entries, base_bytes), (dependent, dependent_entries, dependent_bytes))
        for writer, entries, data in views:
            first = len(writer.packets)
            if key:
                writer.tables()
            writer.picture(data, pts, dts)
            entries.append((first, pts, key))
        # The sound up to the next picture's decoding time goes with this one.
        while sound_at < len(sound) and sound_at * AC3_FRAME_TICKS <= (k + 1 - delay) * tick:
            base.sound(sound[sound_at], STEREO_START_PTS + sound_at * AC3_FRAME_TICKS)
            sound_at += 1
    for at in range(sound_at, len(sound)):
        base.sound(sound[at], STEREO_START_PTS + at * AC3_FRAME_TICKS)
    end = STEREO_START_PTS + len(units) * tick
    return base.data(), dependent.data(), base_entries, dependent_entries, STEREO_START_PTS, end, eyes


# ---------------------------------------------------------------- CLPI

def ep_map(entries):
    """EP map of the video stream: coarse entries (PTS bits 32..19, the full
    packet number) over fine entries (PTS bits 19..9, packet number bits
    16..0), one fine entry per key frame. A coarse entry starts where the
    packet number's bits above the fine field change; players find the
    coarse entry of a packet by those bits alone. It starts too where the
    PTS bits above bit 19 change: within one coarse entry only bit 19 (the
    bit that coarse and fine entries share) may change."""
    keys = [(spn, pts & PTS_MASK) for spn, pts, key in entries if key]
    coarse = []
    fine = []
    last = None
    for i, (spn, pts) in enumerate(keys):
        high = (spn >> 17, pts >> 20)
        if high != last:
            coarse.append((i, (pts >> 19) & 0x3FFF, spn))
            last = high
        fine.append(((pts >> 9) & 0x7FF, spn & 0x1FFFF))
    body = b""
    for ref, pts_c, spn in coarse:
        body += be32(ref << 14 | pts_c) + be32(spn)
    # The fine table's start counts from the start of this stream's map,
    # its own four bytes included.
    fine_start = 4 + len(body)
    for pts_f, spn_f in fine:
        # angle change point, I-picture end offset 1, PTS, packet number
        body += be32(1 << 31 | 1 << 28 | pts_f << 17 | spn_f)
    return len(coarse), len(fine), be32(fine_start) + body


def clip_info(number, packet_count, entries, start_pts, end_pts, video_pid=VIDEO_PID, coding_type=0x1B):
    seconds, languages, _, aspect = CLIPS[number]
    # ClipInfo
    ts_type = bytes([0x80]) + b"HDMV" + bytes(25)
    clip = be16(0) + bytes([1, 1]) + be32(0) + be32(int(packet_count * 192 / seconds) + 1) + be32(packet_count)
    clip += bytes(128) + be16(len(ts_type)) + ts_type
    clip = be32(len(clip)) + clip
    # SequenceInfo: one ATC sequence with one STC sequence
    seq = bytes([0, 1]) + be32(0) + bytes([1, 0]) + be16(video_pid) + be32(0)
    seq += be32(start_pts // 2) + be32(end_pts // 2)
    seq = be32(len(seq)) + seq
    # ProgramInfo: one program, the video and audio streams
    streams = be16(video_pid) + bytes([0x15, coding_type, video_attributes(), aspect << 4]) + bytes(18)
    for i, code in enumerate(languages):
        streams += be16(AUDIO_PID + i) + bytes([0x15, 0x81, 1 << 4 | 1]) + lang(code) + bytes(16)
    prog = bytes([0, 1]) + be32(0) + be16(PMT_PID) + bytes([1 + len(languages), 0]) + streams
    prog = be32(len(prog)) + prog
    # CPI: the EP map of the video stream
    n_coarse, n_fine, stream_map = ep_map(entries)
    # stream PID entry: PID, 10 reserved bits, type 4 bits, coarse count 16 bits,
    # fine count 18 bits (48 bits), then the start of its map relative to the EP map
    bits = (1 << 34) | (n_coarse << 18) | n_fine
    head = bytes([0, 1]) + be16(video_pid) + bits.to_bytes(6, "big") + be32(2 + 12)
    cpi = be16(1) + head + stream_map
    cpi = be32(len(cpi)) + cpi
    mark = be32(0)

    header_size = 40
    seq_at = header_size + len(clip)
    prog_at = seq_at + len(seq)
    cpi_at = prog_at + len(prog)
    mark_at = cpi_at + len(cpi)
    header = b"HDMV0200" + be32(seq_at) + be32(prog_at) + be32(cpi_at) + be32(mark_at) + be32(0) + bytes(12)
    return header + clip + seq + prog + cpi + mark


# ---------------------------------------------------------------- MPLS

def stream_entry(pid):
    return bytes([9, 1]) + be16(pid) + bytes(6)


def stn_table(number):
    _, languages, _, _ = CLIPS[number]
    body = be16(0) + bytes([1, len(languages), 0, 0, 0, 0, 0, 0]) + bytes(4)
    body += stream_entry(VIDEO_PID) + bytes([5, 0x1B, video_attributes(), 0, 0, 0])
    for i, code in enumerate(languages):
        body += stream_entry(AUDIO_PID + i) + bytes([5, 0x81, 1 << 4 | 1]) + lang(code)
    return be16(len(body)) + body


def play_item(number, in_time, out_time):
    body = b"%05dM2TS" % number + be16(1)  # connection condition 1, not multi-angle
    body += bytes([0]) + be32(in_time) + be32(out_time) + bytes(8) + bytes([0, 0]) + be16(0)
    body += stn_table(number)
    return be16(len(body)) + body


def sub_play_item(name, codec, multi, in_time, out_time, sync_item):
    body = name + codec + bytes([0, 0, 0, 1 << 1 | (1 if multi else 0)]) + bytes([0])
    body += be32(in_time) + be32(out_time) + be16(sync_item) + be32(in_time)
    if multi:
        # a second clip of the same item (multi-angle sub-path clips)
        body += bytes([2]) + name + codec + bytes([0, 0, 0])
    return be16(len(body)) + body


def mvc_subpath(kind, items):
    """The extension data's SubPath block (ID1 2, ID2 2)."""
    subpaths = b""
    count = 0
    if kind is not None:
        spi = b""
        spi_count = 0
        matched = items[:1] if kind == "unmatched" and len(items) > 1 else items
        for i, (clip, in_time, out_time) in enumerate(matched):
            if kind == "empty":
                break
            name = b"DEPVW" if kind == "letters" else b"%05d" % (MVC_CLIP_BASE + clip)
            codec = b"FMTS" if kind == "codec" else b"M2TS"
            spi += sub_play_item(name, codec, kind == "multi", in_time, out_time, i)
            spi_count += 1
        body = bytes([0, 8]) + be16(0) + bytes([0, spi_count]) + spi
        subpaths = be32(len(body)) + body
        count = 1
    block = be16(count) + subpaths
    return be32(len(block)) + block


def extension_data(entries):
    """ExtensionData: length, data block start, entry count, the entries'
    (ID1, ID2, start relative to the ExtensionData, length), then the blocks."""
    table_size = 12 + 12 * len(entries)
    directory = b""
    blocks = b""
    for id1, id2, data in entries:
        directory += be16(id1) + be16(id2) + be32(table_size + len(blocks)) + be32(len(data))
        blocks += data
    body = be32(table_size) + bytes([0, 0, 0, len(entries)]) + directory + blocks
    return be32(len(body)) + body


def playlist(title, clip_times, mvc, base_view_right=False):
    items = []
    for clip, first, last in title["items"]:
        start, end = clip_times[clip]
        in_time = start // 2 + int(first * 45000)
        out_time = end // 2 if last is None else start // 2 + int(last * 45000)
        items.append((clip, in_time, out_time))
    # sequential; flags: audio mix (bit 14), MVC base view is the right eye (bit 12)
    app = bytes([0, 1]) + be16(0) + bytes(8) + be16(0x4000 | (0x1000 if base_view_right else 0))
    app = be32(len(app)) + app
    pl = be16(0) + be16(len(items)) + be16(0)
    for clip, in_time, out_time in items:
        pl += play_item(clip, in_time, out_time)
    pl = be32(len(pl)) + pl
    # Chapters: entry marks at title seconds, each in the play item it falls
    # in by the items' nominal lengths (a chapter at the join of two items
    # starts the second one).
    marks = b""
    for second in title["chapters"]:
        offset = 0.0
        for index, (clip, in_time, out_time) in enumerate(items):
            _, first, last = title["items"][index]
            length = (CLIPS[clip][0] if last is None else last) - first
            if second < offset + length or index == len(items) - 1:
                stamp = in_time + int((second - offset) * 45000)
                marks += bytes([0, 1]) + be16(index) + be32(stamp) + be16(ENTRY_PID) + be32(0)
                break
            offset += length
    marks = be32(len(marks) + 2) + be16(len(title["chapters"])) + marks
    ext = extension_data([(2, 2, mvc_subpath(mvc, items))])

    at_app = 40
    at_pl = at_app + len(app)
    at_marks = at_pl + len(pl)
    at_ext = at_marks + len(marks)
    header = b"MPLS0200" + be32(at_pl) + be32(at_marks) + be32(at_ext) + bytes(20)
    return header + app + pl + marks + ext


# ---------------------------------------------------------------- index, movie objects

def hdmv_object(movie_object):
    return be16(0) + be16(movie_object) + be32(0)  # movie playback, object number


def index_bdmv(count, stereo=False):
    # byte 0: initial output mode (bit 6, 2D), 3D content exists (bit 5)
    app = bytes([0x20 if stereo else 0, 0]) + bytes(32)
    app = be32(len(app)) + app
    first_play = be32(1 << 30) + hdmv_object(0)
    top_menu = be32(1 << 30) + hdmv_object(0)
    titles = be16(count)
    for k in range(count):
        titles += be32(1 << 30) + hdmv_object(k)  # HDMV title, access permitted
    indexes = first_play + top_menu + titles
    indexes = be32(len(indexes)) + indexes
    at_indexes = 40 + len(app)
    return b"INDX0200" + be32(at_indexes) + be32(0) + bytes(24) + app + indexes


def command(op, dst, src):
    return be32(op) + be32(dst) + be32(src)


PLAY_PL_IMMEDIATE = 0x22800000   # PlayPL with an immediate playlist number
PLAY_PL_REGISTER = 0x22000000    # PlayPL with the playlist number in a register
MOVE_IMMEDIATE = 0x50400001      # Move an immediate value into a register


def movie_objects(titles):
    objects = b""
    for title in titles:
        if title.get("object") == "reg":
            cmds = command(MOVE_IMMEDIATE, 3, title["playlist"]) + command(PLAY_PL_REGISTER, 3, 0)
        else:
            cmds = command(PLAY_PL_IMMEDIATE, title["playlist"], 0)
        objects += be16(0x8000) + be16(len(cmds) // 12) + cmds  # resume intention
    block = be32(0) + be16(len(titles)) + objects
    return b"MOBJ0200" + be32(0) + bytes(28) + be32(len(block)) + block


def disc_meta(titles):
    names = "".join(
        f'      <di:titleName titleNumber="{k + 1}">{t["name"]}</di:titleName>\n'
        for k, t in enumerate(titles) if "name" in t)
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<disclib xmlns="urn:BDA:bdmv;disclib" xmlns:di="urn:BDA:bdmv;discinfo">\n'
            '  <di:discinfo>\n'
            '    <di:title><di:name>Stelvano Test Disc</di:name></di:title>\n'
            '    <di:description>\n'
            '      <di:tableOfContents>\n' + names +
            '      </di:tableOfContents>\n'
            '    </di:description>\n'
            '    <di:language>eng</di:language>\n'
            '  </di:discinfo>\n'
            '</disclib>\n').encode()


# ---------------------------------------------------------------- the disc

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def place(source, target):
    os.makedirs(os.path.dirname(target), exist_ok=True)
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


def make_stereo_clips(bdmv, cache, composer, files, clip_times):
    # Beside the disc, not on it: each clip's two views as single-view
    # streams, the pictures a test expects in each eye.
    eyes_folder = os.path.dirname(bdmv) + ".eyes"
    if os.path.exists(eyes_folder):
        shutil.rmtree(eyes_folder)
    for number in CLIPS:
        base, dependent, base_entries, dependent_entries, start, end, eyes = make_stereo_clip(cache, number, composer)
        for eye, path in zip(("left", "right"), eyes):
            place(path, os.path.join(eyes_folder, "%05d.%s.h264" % (number, eye)))
        if (start, end) != stereo_clip_times()[number]:
            raise SystemExit(f"3D clip {number}: composed times {start}..{end} are not its picture count's")
        clip_times[number] = (start, end)
        dep = MVC_CLIP_BASE + number
        write(os.path.join(bdmv, "STREAM", "%05d.m2ts" % number), base)
        write(os.path.join(bdmv, "STREAM", "%05d.m2ts" % dep), dependent)
        files["CLIPINF/%05d.clpi" % number] = clip_info(number, len(base) // 192, base_entries, start, end)
        files["CLIPINF/%05d.clpi" % dep] = clip_info(number, len(dependent) // 192, dependent_entries, start, end,
                                                     DEPENDENT_PID, 0x20)


def make_disc(out, cache, encrypted, bdplus, mvc, names, composer=None, base_view_right=False, stereo=False):
    if os.path.exists(out):
        shutil.rmtree(out)
    bdmv = os.path.join(out, "BDMV")
    os.makedirs(cache, exist_ok=True)
    files = {}
    clip_times = {}
    if composer:
        make_stereo_clips(bdmv, cache, composer, files, clip_times)
    elif stereo:
        clip_times = stereo_clip_times()
    for number in CLIPS if not stereo else []:
        # Cached under a name that changes with what the clip is made from.
        tones = [LANGUAGE_TONES[code] for code in CLIPS[number][1]]
        made_from = (CLIPS[number], tones, CLIP_TS_OFFSET.get(number), FPS, GOP, CRF, CLIP_COLOURS[number])
        if number in CLIP_MUXRATE:
            made_from += (CLIP_MUXRATE[number],)
        recipe = repr(made_from).encode()
        m2ts = os.path.join(cache, "%05d-%s.m2ts" % (number, hashlib.sha1(recipe).hexdigest()[:12]))
        if not os.path.exists(m2ts):
            make_clip(m2ts, number)
        entries, start, end = probe_clip(m2ts)
        packets = os.path.getsize(m2ts) // 192
        clip_times[number] = (start, end)
        place(m2ts, os.path.join(bdmv, "STREAM", "%05d.m2ts" % number))
        files["CLIPINF/%05d.clpi" % number] = clip_info(number, packets, entries, start, end)
        if mvc is not None and number in [c for c, _, _ in next(
                t for t in TITLES if t["playlist"] == MAIN_PLAYLIST)["items"]]:
            # The dependent view's clip: a copy of the base clip's stream
            # under its own number (the tests read only the navigation).
            dep = MVC_CLIP_BASE + number
            place(m2ts, os.path.join(bdmv, "STREAM", "%05d.m2ts" % dep))
            files["CLIPINF/%05d.clpi" % dep] = files["CLIPINF/%05d.clpi" % number]
    for title in TITLES:
        kind = mvc if title["playlist"] == MAIN_PLAYLIST else None
        files["PLAYLIST/%05d.mpls" % title["playlist"]] = playlist(title, clip_times, kind, base_view_right)
    files["index.bdmv"] = index_bdmv(len(TITLES), stereo)
    files["MovieObject.bdmv"] = movie_objects(TITLES)
    for name, data in files.items():
        write(os.path.join(bdmv, name), data)
        write(os.path.join(bdmv, "BACKUP", name), data)
    if names:
        write(os.path.join(bdmv, "META", "DL", "bdmt_eng.xml"), disc_meta(TITLES))
    os.makedirs(os.path.join(bdmv, "AUXDATA"), exist_ok=True)
    os.makedirs(os.path.join(bdmv, "JAR"), exist_ok=True)
    os.makedirs(os.path.join(bdmv, "BDJO"), exist_ok=True)
    os.makedirs(os.path.join(out, "CERTIFICATE", "BACKUP"), exist_ok=True)
    if encrypted or bdplus:
        # Only the file's presence matters: it marks the disc as AACS
        # protected (BD+ comes only on top of AACS).
        write(os.path.join(out, "AACS", "Unit_Key_RO.inf"), bytes(64))
    if bdplus:
        # Likewise the BD+ virtual machine's first file marks a BD+ disc.
        write(os.path.join(out, "BDSVM", "00000.svm"), b"BDSVM_CC" + bytes(56))


def main():
    global CLIPS, TITLES, MAIN_PLAYLIST, STEREO_UNITS, FPS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--clips", help="folder that keeps the encoded clips between runs")
    parser.add_argument("--encrypted", action="store_true", help="mark the disc as AACS protected")
    parser.add_argument("--bdplus", action="store_true", help="mark the disc as BD+ protected")
    parser.add_argument("--iso")
    parser.add_argument("--mvc", choices=MVC_KINDS)
    parser.add_argument("--no-names", action="store_true", help="leave out the disc's title names")
    parser.add_argument("--padded-main", type=int, metavar="MBITS",
                        help="pad the main feature's first clip with null packets to MBITS Mbit/s")
    parser.add_argument("--stereo", metavar="MVC_COMPOSE", help="write the 3D disc with this MVC composer")
    parser.add_argument("--stereo-navigation", action="store_true",
                        help="write only the 3D disc's navigation files, without its clips")
    parser.add_argument("--base-view-right", action="store_true", help="3D disc: the base view is the right eye")
    parser.add_argument("--stereo-units", metavar="FILE",
                        help="write the 3D disc of one clip of these composed access units")
    parser.add_argument("--restarting-clocks", action="store_true",
                        help="every clip starts its own timestamps near 0, as on most discs")
    parser.add_argument("--fps", type=int, default=FPS, choices=sorted(FRAME_RATE_CODES),
                        help="the pictures' rate (default %d)" % FPS)
    args = parser.parse_args()
    FPS = args.fps
    if args.restarting_clocks:
        CLIP_TS_OFFSET.clear()
    if args.stereo_units:
        STEREO_UNITS = os.path.abspath(args.stereo_units)
        CLIPS = {1: (None, ["eng"], None, 3)}
        TITLES = [{"playlist": 1, "items": [(1, 0, None)], "chapters": [0.0], "name": "Stereo Feature"}]
        MAIN_PLAYLIST = 1
        args.mvc = "good"
        args.stereo = args.stereo or "given"
    stereo = bool(args.stereo) or args.stereo_navigation
    if args.stereo and args.stereo_navigation:
        parser.error("--stereo and --stereo-navigation exclude each other")
    if stereo and not args.stereo_units:
        CLIPS, TITLES, MAIN_PLAYLIST = STEREO_CLIPS, STEREO_TITLES, 1
        args.mvc = "good"
    if args.padded_main:
        first_clip = next(t for t in TITLES if t["playlist"] == MAIN_PLAYLIST)["items"][0][0]
        CLIP_MUXRATE[first_clip] = args.padded_main * 1000000
    out = os.path.abspath(args.out)
    cache = os.path.abspath(args.clips) if args.clips else out + ".clips"
    make_disc(out, cache, args.encrypted, args.bdplus, args.mvc, not args.no_names,
              os.path.abspath(args.stereo) if args.stereo else None, args.base_view_right, stereo)
    if args.iso:
        iso = os.path.abspath(args.iso)
        run(["genisoimage", "-quiet", "-udf", "-V", "STELVANO_BD", "-o", iso + ".part", out])
        os.replace(iso + ".part", iso)


if __name__ == "__main__":
    main()

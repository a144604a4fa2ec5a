#!/usr/bin/env python3
"""Checks the generated Blu-ray discs with libbluray's own tools.

  check_bluray.py FIXTURE_FOLDER

FIXTURE_FOLDER holds what tests/disc/bluray_fixtures.cmake writes: the disc
folder "disc", its image "disc.iso", the encrypted "aacs" with its image
"aacs.iso", "bdplus", the MVC variants "mvc_<kind>" and the 3D discs
"stereo" (with its image "stereo.iso") and "stereo_right". bd_info and
bd_list_titles run on each with a HOME of their own (no key file of the
user's is read) and libbluray's debug log switched on for
its navigation files; the titles, lengths, chapters and audio languages they
print must be those the generator meant to write, and the log must hold no
complaint about a file. On the 3D discs the index says that 3D content
exists and every base clip has its dependent-view clip: the same pictures
at the same times, on PID 0x1012.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

# The generator is imported from the source tree: leave no byte code there.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_bluray  # noqa: E402  (the tables the discs were written from)

# Log lines of a sound disc: the library's start and end, and its notes on
# what protection it found and which files a disc may leave out.
QUIET = [
    r"libbluray version", r"BLURAY initialized", r"BLURAY destroyed",
    r"Unit_Key_RO\.inf not found", r"Unit_Key_RO\.inf found", r"No usable AACS libraries",
    r"00000\.svm not found", r"00000\.svm found", r"No usable BD\+ libraries", r"does not seem to be image file", r"Properties file .* does not exist",
    # A seek to a clip's first entry point: libbluray takes the entry's
    # number, 0, for "not found" when it looks up the entry's time.
    r"no timestamp for SPN 0 \(got 0\)",
    # A 3D disc: the player's registers for stereo output.
    r"Detected Blu-Ray 3D \(profile 5\) disc", r"bd_psr_write\(",
]
DEBUG_MASK = "0x940"  # the player, the navigation (playlist and clip) files, errors
READ_MASK = "0x900"   # while reading a title: the navigation files and errors

failures = []


def fail(disc, message):
    failures.append(f"{disc}: {message}")


def run_tool(argv, home, mask=DEBUG_MASK):
    env = dict(os.environ, HOME=home, BD_DEBUG_MASK=mask)
    env.pop("LIBBLURAY_CP", None)
    result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


def check_log(disc, log):
    for line in log.splitlines():
        if line.strip() and not any(re.search(p, line) for p in QUIET):
            fail(disc, f"libbluray logged: {line}")


def expected_titles():
    """playlist -> (whole seconds, chapters, clips, audio languages)"""
    out = {}
    for title in make_bluray.TITLES:
        seconds = 0.0
        languages = []
        for clip, first, last in title["items"]:
            length = make_bluray.CLIPS[clip][0]
            seconds += (length if last is None else last) - first
            for code in make_bluray.CLIPS[clip][1]:
                if code not in languages:
                    languages.append(code)
        out[title["playlist"]] = (int(seconds + 0.01), len(title["chapters"]), len(title["items"]), languages)
    return out


LINE = re.compile(r"index:\s*(\d+) duration: (\d\d):(\d\d):(\d\d) chapters:\s*(\d+) angles:\s*(\d+) "
                  r"clips:\s*(\d+) \(playlist: (\d{5})\.mpls\) V:(\d+) A:(\d+)")


def list_titles(disc, path, home, all_titles):
    argv = ["bd_list_titles", "-l", "-s", "0"] + (["-a"] if all_titles else []) + [path]
    code, out, log = run_tool(argv, home)
    check_log(disc, log)
    if code != 0:
        fail(disc, f"bd_list_titles exited with {code}")
    titles = {}
    main = None
    lines = out.splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"Main title: (\d+)", line)
        if m:
            main = int(m.group(1))
        m = LINE.search(line)
        if not m:
            continue
        seconds = int(m.group(2)) * 3600 + int(m.group(3)) * 60 + int(m.group(4))
        audio = lines[i + 1].split()[1:] if i + 1 < len(lines) and "AUD:" in lines[i + 1] else []
        titles[int(m.group(8))] = {"index": int(m.group(1)), "seconds": seconds, "chapters": int(m.group(5)),
                                   "angles": int(m.group(6)), "clips": int(m.group(7)), "video": int(m.group(9)),
                                   "audio": int(m.group(10)), "languages": audio}
    return titles, main


def check_titles(disc, path, home):
    expected = expected_titles()
    for all_titles in (False, True):
        titles, main = list_titles(disc, path, home, all_titles)
        if sorted(titles) != sorted(expected):
            fail(disc, f"playlists {sorted(titles)}, expected {sorted(expected)} (all={all_titles})")
            continue
        for playlist, (seconds, chapters, clips, languages) in expected.items():
            t = titles[playlist]
            got = (t["seconds"], t["chapters"], t["clips"], t["languages"], t["video"], t["audio"], t["angles"])
            want = (seconds, chapters, clips, languages, 1, len(languages), 1)
            if got != want:
                fail(disc, f"playlist {playlist}: (seconds, chapters, clips, languages, video, audio, angles) "
                           f"{got}, expected {want}")
        main_playlist = [p for p, t in titles.items() if t["index"] == main]
        if main_playlist != [make_bluray.MAIN_PLAYLIST]:
            fail(disc, f"main title {main} plays {main_playlist}, expected {make_bluray.MAIN_PLAYLIST}")


def first_video_pts(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time",
                          "-of", "csv=p=0", path], stdout=subprocess.PIPE, timeout=60).stdout.decode()
    times = [float(t.strip(", ")) for t in out.split() if t.strip(", ")]
    return min(times) if times else None


def check_chapters(disc, path, home):
    """Each chapter of the main title read through libbluray (its chapter
    mark, then the clip's EP map) starts at the key frame at or before the
    chapter's time."""
    title = next(t for t in make_bluray.TITLES if t["playlist"] == make_bluray.MAIN_PLAYLIST)
    starts = []
    with tempfile.TemporaryDirectory() as work:
        for k in range(1, len(title["chapters"]) + 1):
            out = os.path.join(work, f"chapter{k}.ts")
            code, _, log = run_tool(["bd_splice", "-p", str(make_bluray.MAIN_PLAYLIST), "-c", str(k), path, out],
                                    home, READ_MASK)
            check_log(disc, log)
            starts.append(first_video_pts(out) if code == 0 and os.path.exists(out) else None)
        # The whole title read through libbluray holds every picture of its clips.
        whole = os.path.join(work, "title.ts")
        code, _, log = run_tool(["bd_splice", "-p", str(make_bluray.MAIN_PLAYLIST), path, whole], home, READ_MASK)
        check_log(disc, log)
        pictures = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                   "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", whole],
                                  stdout=subprocess.PIPE, timeout=60).stdout.decode().split() if code == 0 else []
        # (printed once for the program and once for the stream)
        pictures = pictures[0] if pictures else ""
        wanted = round(sum(make_bluray.CLIPS[clip][0] for clip, _, _ in title["items"]) * make_bluray.FPS)
        if pictures != str(wanted):
            fail(disc, f"the main title holds {pictures or 'no'} pictures, expected {wanted}")
    if None in starts:
        fail(disc, f"bd_splice of the main title's chapters gave {starts}")
        return
    gop = make_bluray.GOP / make_bluray.FPS
    for second, start in zip(title["chapters"], starts):
        offset = start - starts[0]
        if not (second - gop - 0.01 < offset <= second + 0.01):
            fail(disc, f"chapter at {second} s starts {offset:.3f} s into the title")


def check_info(disc, path, home, protection):
    code, out, log = run_tool(["bd_info", path], home)
    check_log(disc, log)
    if code != 0:
        fail(disc, f"bd_info exited with {code}")
    wanted = {
        "BluRay detected": "yes",
        "First Play supported": "yes",
        "HDMV titles": str(len(make_bluray.TITLES)),
        "BD-J titles": "0",
        "AACS detected": "yes" if protection else "no",
        "BD+ detected": "yes" if protection == "bdplus" else "no",
        "Disc name": "Stelvano Test Disc",
    }
    # Neither library is installed: such a disc is refused, never decrypted.
    if protection:
        wanted["libaacs detected"] = "no"
    if protection == "bdplus":
        wanted["libbdplus detected"] = "no"
    fields = dict(re.findall(r"^(\S[^:\n]*?)\s*: (.*)$", out, re.M))
    for key, value in wanted.items():
        if fields.get(key, "").strip() != value:
            fail(disc, f"bd_info '{key}' is '{fields.get(key)}', expected '{value}'")
    names = re.findall(r"^\s*Title (\d+): (.*)$", out, re.M)
    want_names = [(str(k + 1), t["name"]) for k, t in enumerate(make_bluray.TITLES) if "name" in t]
    if names != want_names:
        fail(disc, f"title names {names}, expected {want_names}")


def video_packets(path):
    """(stream id, PTS) of every video packet of a clip, from ffprobe."""
    # Without parsing: FFmpeg's parser cannot tell the dependent view's
    # access units apart and would merge them.
    out = subprocess.run(["ffprobe", "-v", "quiet", "-fflags", "+noparse+nofillin",
                          "-show_entries", "stream=index,id,codec_type", "-show_entries", "packet=stream_index,pts",
                          "-of", "json", path], stdout=subprocess.PIPE, timeout=60).stdout.decode()
    probe = json.loads(out or "{}")
    ids = {s["index"]: int(s["id"], 16) for s in probe.get("streams", []) if s.get("codec_type") == "video"}
    return [(ids[p["stream_index"]], int(p["pts"])) for p in probe.get("packets", [])
            if p.get("stream_index") in ids and "pts" in p]


def check_stereo(disc, path, home):
    code, out, log = run_tool(["bd_info", path], home)
    if not re.search(r"^\s*3D content exists\s*: Yes$", out, re.M):
        fail(disc, "bd_info does not report 3D content")
    if path.endswith(".iso"):
        return
    title = next(t for t in make_bluray.TITLES if t["playlist"] == make_bluray.MAIN_PLAYLIST)
    for clip, _, _ in title["items"]:
        stream = os.path.join(path, "BDMV", "STREAM")
        base = video_packets(os.path.join(stream, "%05d.m2ts" % clip))
        dependent = video_packets(os.path.join(stream, "%05d.m2ts" % (make_bluray.MVC_CLIP_BASE + clip)))
        if not base or {pid for pid, _ in base} != {make_bluray.VIDEO_PID}:
            fail(disc, f"clip {clip}: base view {len(base)} packets on {sorted({pid for pid, _ in base})}")
        if {pid for pid, _ in dependent} != {make_bluray.DEPENDENT_PID}:
            fail(disc, f"clip {clip}: dependent view on PIDs {sorted({pid for pid, _ in dependent})}")
        if [t for _, t in dependent] != [t for _, t in base]:
            fail(disc, f"clip {clip}: the dependent view's times are not the base view's")
        seconds = make_bluray.CLIPS[clip][0]
        if len(base) != round(seconds * make_bluray.FPS):
            fail(disc, f"clip {clip}: {len(base)} pictures, expected {round(seconds * make_bluray.FPS)}")


def use_tables(stereo):
    """The generator's tables of the ordinary or the 3D disc."""
    tables = STEREO_TABLES if stereo else PLAIN_TABLES
    make_bluray.CLIPS, make_bluray.TITLES, make_bluray.MAIN_PLAYLIST = tables


PLAIN_TABLES = (make_bluray.CLIPS, make_bluray.TITLES, make_bluray.MAIN_PLAYLIST)
STEREO_TABLES = (make_bluray.STEREO_CLIPS, make_bluray.STEREO_TITLES, 1)


def main():
    root = sys.argv[1]
    discs = [("disc", None), ("disc.iso", None), ("aacs", "aacs"), ("aacs.iso", "aacs"),
             ("bdplus", "bdplus")]
    discs += [("mvc_" + kind, None) for kind in make_bluray.MVC_KINDS]
    discs += [("stereo", None), ("stereo.iso", None), ("stereo_right", None)]
    with tempfile.TemporaryDirectory() as home:
        for name, protection in discs:
            path = os.path.join(root, name)
            if not os.path.exists(path):
                fail(name, "missing")
                continue
            stereo = name.startswith("stereo")
            use_tables(stereo)
            check_info(name, path, home, protection)
            check_titles(name, path, home)
            if name in ("disc", "disc.iso"):
                check_chapters(name, path, home)
            if stereo:
                check_stereo(name, path, home)
        # Nothing of the user's was read or written, and nothing made a key
        # folder appear in the temporary home.
        if os.path.exists(os.path.join(home, ".config", "aacs")):
            fail("home", "an AACS key folder appeared")
    for f in failures:
        print(f)
    if failures:
        return 1
    print(f"{len(discs)} discs checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())

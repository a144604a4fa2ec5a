#pragma once
// The clips of the seek and track tests, made once per build tree.

#include "media_fixtures.h"

#include <fstream>

// 6 s of 25 fps H.264 with a key frame every second, and AAC sound.
inline std::filesystem::path h264Clip()
{
    return testMedia("seek_h264_aac.mp4",
                     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=6", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset", "ultrafast",
                      "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// The same without sound.
inline std::filesystem::path silentClip()
{
    return testMedia("seek_h264_silent.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-c:v",
                                              "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"});
}

// A Blu-ray title's transport stream: 8 s of H.264 (a key frame every
// second) with AC-3 sound.
inline std::filesystem::path blurayTitleClip()
{
    return testMedia("seek_bluray_title.ts",
                     {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "libx264", "-preset", "ultrafast",
                      "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "ac3", "-shortest"});
}

// A DVD title's program stream: 8 s of MPEG-2 (a key frame every 12
// frames) with MPEG audio.
inline std::filesystem::path dvdTitleClip()
{
    return testMedia("seek_dvd_title.vob",
                     {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25:duration=8", "-f", "lavfi", "-i",
                      "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "mpeg2video", "-g", "12", "-b:v",
                      "1M", "-c:a", "mp2", "-shortest"});
}

// Disc titles with two sound tracks (440 Hz and 660 Hz) under 8 s of
// picture: a Blu-ray transport stream (H.264, AC-3) and a DVD program
// stream (MPEG-2, MPEG audio).
inline std::filesystem::path twoAudioDiscClip(bool bluray)
{
    const std::vector<std::string> common = {
        "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=8", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=48000:duration=8", "-f", "lavfi", "-i",
        "sine=frequency=660:sample_rate=48000:duration=8", "-map", "0", "-map", "1", "-map", "2", "-pix_fmt",
        "yuv420p", "-shortest"};
    std::vector<std::string> args = common;
    if (bluray) {
        for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a", "ac3"}) args.push_back(a);
        return testMedia("two_audio_bluray_title.ts", args);
    }
    for (const char* a : {"-c:v", "mpeg2video", "-g", "12", "-b:v", "1M", "-c:a", "mp2"}) args.push_back(a);
    return testMedia("two_audio_dvd_title.vob", args);
}

// An audio CD's WAV view: 6 s of 16-bit stereo at 44.1 kHz, 44-byte header.
inline std::filesystem::path audioCdClip()
{
    return testMedia("seek_audio_cd.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6",
                                           "-ac", "2", "-c:a", "pcm_s16le", "-map_metadata", "-1", "-fflags",
                                           "+bitexact"});
}

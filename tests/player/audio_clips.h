/*
 * Each function passes an output file name and ffmpeg arguments to testMedia and returns the path
 * of the resulting clip. The sources are synthetic tones and test pictures, so pitch, length and
 * stream layout are known in advance and tests can compare against exact numbers. An empty path
 * means the clip could not be made, and callers check for it before opening.
 */
#pragma once
// The sound clips of the audio tests, made by the ffmpeg command line.

#include "media_fixtures.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace audio_test {

inline std::filesystem::path toneClip()
{
    // At 44.1 kHz the sound needs real rate conversion for 48 kHz output: 88200 source frames
    // become about 96000.
    return testMedia("tone440_44k.m4a",
                     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "aac", "-b:a", "128k"});
}

// 440 Hz for the first second, 660 Hz for the second.
inline std::filesystem::path twoToneClip()
{
    // FLAC is lossless and adds no padding, so lengths can be checked to the millisecond: a seek
    // to 1.25 s leaves 0.75 s, or 36000 frames, all at 660 Hz.
    return testMedia("two_tones.flac", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-f", "lavfi",
                                        "-i", "sine=frequency=660:sample_rate=48000:duration=1", "-filter_complex",
                                        "[0:a][1:a]concat=n=2:v=0:a=1", "-c:a", "flac"});
}

inline std::filesystem::path longToneClip()
{
    // Four seconds exceed the three that the audio queue holds, so feeding this clip without a
    // device has to wait for room.
    return testMedia("tone440_4s.flac",
                     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=4", "-c:a", "flac"});
}

inline std::filesystem::path videoWithSoundClip()
{
    return testMedia("bars_tone_5s.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=5", "-f", "lavfi", "-i",
                                          "sine=frequency=440:sample_rate=48000:duration=5", "-c:v", "libx264", "-preset",
                                          "ultrafast", "-c:a", "aac", "-shortest"});
}

// 2 s of picture and tone.
inline std::filesystem::path shortVideoWithSoundClip()
{
    return testMedia("bars_tone_2s.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f", "lavfi",
                                          "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:v", "libx264",
                                          "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// 1 s of picture and tone in a live recording's Matroska: no length is
// written, so the player does not know it.
inline std::filesystem::path liveRecordingClip()
{
    return testMedia("bars_tone_live.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-f",
                                            "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-c:v",
                                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                            "-live", "1"});
}

inline std::filesystem::path videoOnlyClip()
{
    return testMedia("bars_silent.mkv",
                     {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-c:v", "libx264", "-preset", "ultrafast"});
}

inline std::filesystem::path twoTrackClip()
{
    // Both inputs are mapped explicitly because ffmpeg would otherwise keep just one audio stream.
    // The pitches tell the tracks apart: 440 Hz first, 880 Hz second.
    return testMedia("two_tracks.mkv", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-f", "lavfi", "-i",
                                        "sine=frequency=880:duration=1", "-map", "0:a", "-map", "1:a", "-c:a", "flac"});
}

// 1 s of 44.1 kHz mono and then 1 s of 48 kHz stereo in one transport
// stream: two streams joined byte-wise, so the change is part-way through.
inline std::filesystem::path formatChangeClip()
{
    const auto first = testMedia("mono44_mp2.ts", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1",
                                                   "-ac", "1", "-c:a", "mp2"});
    // The offset of one second makes these timestamps carry on where the first part ends instead
    // of starting over after the join.
    const auto second = testMedia("stereo48_mp2.ts", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1",
                                                      "-ac", "2", "-c:a", "mp2", "-output_ts_offset", "1"});
    if (first.empty() || second.empty()) return {};
    const auto joined = testMediaDir() / "mono44_then_stereo48_mp2.ts";
    // An existing file is reused whatever its content, so a changed recipe needs a new name or an
    // emptied folder.
    if (std::filesystem::exists(joined)) return joined;
    // The process id keeps test processes running in parallel from writing to the same partial
    // file.
    const auto partial = testMediaDir() / (".partial_" + std::to_string(getpid()) + "_joined.ts");
    {
        // The inner scope closes the output, flushing it, before the rename gives it its final
        // name.
        std::ofstream out(partial, std::ios::binary);
        for (const auto& part : {first, second}) {
            std::ifstream in(part, std::ios::binary);
            out << in.rdbuf();
        }
    }
    std::error_code ec;
    // Renaming only the finished file means the check above never finds a half-written clip. The
    // error code form reports failure as an empty path instead of throwing.
    std::filesystem::rename(partial, joined, ec);
    return ec ? std::filesystem::path{} : joined;
}

}  // namespace audio_test

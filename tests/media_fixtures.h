#pragma once
// Test media made at test time by the ffmpeg command line (lavfi sources,
// the x264 and other encoders of Debian's ffmpeg), cached by name under the
// build folder so that each clip is made once per build tree.
//
//   const auto clip = testMedia("bars_h264.mp4",
//       {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
//        "-c:v", "libx264", "-pix_fmt", "yuv420p"});
//
// The arguments go between "ffmpeg -y -loglevel error" and the output path.
// A clip that cannot be made gives an empty path (the test then fails with
// the log path in its message: ASSERT_FALSE(clip.empty())).

#include "e2e/process_spawn.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef STELVANO_TEST_MEDIA_DIR
#define STELVANO_TEST_MEDIA_DIR "/tmp/stelvano_test_media"
#endif

inline std::filesystem::path testMediaDir()
{
    std::filesystem::path dir(STELVANO_TEST_MEDIA_DIR);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

// Writes an input file of a clip (subtitles, metadata) into the media folder
// under a temporary name first, so that a test program making the same clip
// at the same time never reads it half-written.
inline std::filesystem::path testMediaInput(const std::string& name, const std::string& bytes)
{
    const std::filesystem::path target = testMediaDir() / name;
    const std::filesystem::path partial = testMediaDir() / (".partial_" + std::to_string(getpid()) + "_" + name);
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::error_code ec;
    std::filesystem::rename(partial, target, ec);
    return target;
}

// Runs a program (looked up in PATH) with this process's environment;
// true when it exited with 0. Its output goes to `log`.
inline bool runTool(const std::vector<std::string>& argv, const std::filesystem::path& log)
{
    std::vector<std::string> env = e2e::inheritedEnvironment({""});
    const pid_t pid = e2e::spawnWithOutput(argv, env, log, true);
    if (pid < 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The clip `name` in the media folder, made with `ffmpegArgs` when missing.
// Written under a temporary name first, so that a failed or interrupted run
// (or two test programs at once) never leaves a half-made clip behind.
inline std::filesystem::path testMedia(const std::string& name, const std::vector<std::string>& ffmpegArgs)
{
    const std::filesystem::path dir = testMediaDir();
    const std::filesystem::path target = dir / name;
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) return target;
    const std::string stem = std::to_string(getpid()) + "_" + name;
    const std::filesystem::path partial = dir / (".partial_" + stem);
    std::vector<std::string> argv{"ffmpeg", "-y", "-nostdin", "-loglevel", "error"};
    argv.insert(argv.end(), ffmpegArgs.begin(), ffmpegArgs.end());
    // The container comes from the target's extension, not the temporary name.
    const std::string extension = target.extension().string();
    std::string format;
    if (extension == ".mkv") format = "matroska";
    else if (extension == ".ts" || extension == ".m2ts") format = "mpegts";
    else if (extension == ".m4v" || extension == ".m4a") format = "mp4";
    else if (extension == ".mpg" || extension == ".mpeg" || extension == ".vob") format = "mpeg";
    else if (!extension.empty()) format = extension.substr(1);
    if (!format.empty()) {
        argv.push_back("-f");
        argv.push_back(format);
    }
    argv.push_back(partial.string());
    if (!runTool(argv, dir / (name + ".log"))) {
        std::filesystem::remove(partial, ec);
        return {};
    }
    std::filesystem::rename(partial, target, ec);
    if (ec) return {};
    return target;
}

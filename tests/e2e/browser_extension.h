#pragma once
// The browser extension's side for the end-to-end tests of browser photos and
// video: private session folders beside the program's home and requests on
// its bridge socket; and a home whose settings pick a "3D Mode", with the
// test depth model installed for the program variant with a catalog of its own.

// gtest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include "colour_checks.h"
#include "depth/model_download.h"
#include "program_runner.h"
#include "tests/live/bridge_client.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using namespace std::chrono_literals;

// The extension's side: a private session folder and a client socket.
class Extension {
public:
    Extension(const fs::path& home, pid_t program)
        : home_(home),
          socket_(home / "stelvano-browser-0" / (std::to_string(program) + ".sock")),
          client_(home / "extension.sock")
    {
    }

    fs::path session(const std::string& name)
    {
        const fs::path dir = home_ / ("stelvano-firefox-" + name);
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        return dir;
    }

    std::optional<std::string> send(const std::string& request)
    {
        if (!client_.ready() || !client_.send(socket_, request)) return std::nullopt;
        return client_.receive(10000);
    }

    std::optional<std::string> photo(const fs::path& dir, const std::string& format, bool swap)
    {
        return send("{\"directory\":\"" + dir.string() + "\",\"format\":\"" + format +
                    "\",\"swap\":" + (swap ? "true" : "false") + ",\"image\":true}");
    }

    std::optional<std::string> video(const fs::path& dir, const std::string& format, bool swap)
    {
        return send("{\"directory\":\"" + dir.string() + "\",\"format\":\"" + format +
                    "\",\"swap\":" + (swap ? "true" : "false") + ",\"image\":false}");
    }

    bool socketReady() { return waitUntil([&] { return fs::is_socket(socket_); }, 30s); }

private:
    fs::path home_;
    fs::path socket_;
    BridgeClient client_;
};

// "3D Mode" item 0 is Natural Color, the anaglyph the colours are checked
// in; item 4 is Color + Depth.
inline void writeSettings(const fs::path& home, int mode, const std::string& extra = "")
{
    fs::create_directories(home / ".Stelvano");
    std::ofstream(home / ".Stelvano" / "Settings.json") << "{\n\"3D Mode\": " << mode << extra << "\n}\n";
}

#ifdef STELVANO_TEST_MODEL_DIR
// A home whose model folder holds the test model that takes the red plane as
// depth (the warm half of the test photos is near) under the given model
// names (by default the photo model's), and a catalog that trusts them;
// nothing listens on its server's port, so no download is made.
inline ::testing::AssertionResult installPlanesModel(const fs::path& home, int mode,
                                                     const std::string& extraSettings = "",
                                                     const std::vector<std::string>& names = {"DA2-SMALL-560.onnx"})
{
    const fs::path models = home / "models";
    fs::create_directories(models);
    std::ofstream catalog(home / "catalog.txt");
    catalog << "host 127.0.0.1:1\n";
    for (const std::string& name : names) {
        fs::copy_file(fs::path(STELVANO_TEST_MODEL_DIR) / "depth_planes.onnx", models / name);
        std::string digest;
        if (!sha256File(models / name, digest)) return ::testing::AssertionFailure() << "no digest";
        catalog << "model " << name << " " << std::string(64, '0') << " " << digest << "\n";
    }
    writeSettings(home, mode, ",\n\"modelDirectory\": \"" + models.string() + "\"" + extraSettings);
    return ::testing::AssertionSuccess();
}

inline std::vector<std::string> catalogEnvironment(const fs::path& home)
{
    return {"STELVANO_TEST_CATALOG=" + (home / "catalog.txt").string()};
}
#endif

}  // namespace e2e

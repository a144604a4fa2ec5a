#pragma once
// A local HTTPS server for the download tests: a test CA and a certificate for
// 127.0.0.1 made with the openssl command, and tests/depth/model_server.py
// serving a folder on a free port of 127.0.0.1 with a log of every request.

#include "file_helpers.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class HttpsTestServer {
public:
    // Everything lives under `folder`: the certificates, the served files
    // (root()), the request log. False with the reason in `error`.
    bool start(const std::filesystem::path& folder, std::string& error)
    {
        folder_ = folder;
        root_ = folder / "served";
        std::filesystem::create_directories(root_ / "models");
        if (!makeCertificates(error)) {
            return false;
        }
        const std::string script = STELVANO_SOURCE_DIR "/tests/depth/model_server.py";
        const std::filesystem::path portFile = folder / "port";
        std::vector<std::string> args = {"python3",   script,
                                         "--root",    root_.string(),
                                         "--cert",    (folder / "server.pem").string(),
                                         "--key",     (folder / "server.key").string(),
                                         "--port-file", portFile.string(),
                                         "--log",     (folder / "requests.log").string(),
                                         "--parent-pid", std::to_string(getpid())};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string errFile = (folder / "server.err").string();
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            pid_ = -1;
            error = "could not start python3";
            return false;
        }
        writeFile(folder / "requests.log", "");
        for (int i = 0; i < 200; ++i) {
            if (std::filesystem::exists(portFile)) {
                port_ = std::stoi(readFile(portFile));
                return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error = "test server exited: " + readFile(errFile);
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        error = "test server did not start: " + readFile(errFile);
        return false;
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    ~HttpsTestServer() { stop(); }

    int port() const { return port_; }
    std::string host() const { return fmt::format("127.0.0.1:{}", port_); }
    std::filesystem::path caFile() const { return folder_ / "ca.pem"; }
    const std::filesystem::path& root() const { return root_; }

    // How paths are served; see model_server.py. "{}" serves every path plainly.
    void setRules(const std::string& json) const { writeFile(root_ / "rules.json", json); }

    // Every request so far, "GET <path>", oldest first.
    std::vector<std::string> requests() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readFile(folder_ / "requests.log"));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

private:
    bool run(const std::string& command, std::string& error) const
    {
        const std::string full = fmt::format("cd '{}' && {} >>openssl.log 2>&1", folder_.string(), command);
        if (std::system(full.c_str()) != 0) {
            error = "openssl failed: " + command + "\n" + readFile(folder_ / "openssl.log");
            return false;
        }
        return true;
    }

    bool makeCertificates(std::string& error) const
    {
        writeFile(folder_ / "server.ext",
                  "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
        return run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem"
                   " -days 2 -subj /CN=Stelvano-Test-CA"
                   " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
                   error) &&
               run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key"
                   " -out server.csr -subj /CN=127.0.0.1",
                   error) &&
               run("openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
                   " -extfile server.ext -out server.pem",
                   error);
    }

    std::filesystem::path folder_;
    std::filesystem::path root_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A server shared by the tests of a suite, in a new work folder
// temp/<stem>-<pid> that `base` receives: null with the reason in `error`
// when it did not start (the folder then stays for stopSuiteServer).
inline HttpsTestServer* startSuiteServer(const std::string& stem, std::filesystem::path& base, std::string& error)
{
    base = std::filesystem::temp_directory_path() / (stem + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    auto* server = new HttpsTestServer;
    if (!server->start(base / "server", error)) {
        error = "no test server: " + error;
    }
    return server;
}

// Stops the suite's server and removes its work folder.
inline void stopSuiteServer(HttpsTestServer*& server, const std::filesystem::path& base)
{
    delete server;
    server = nullptr;
    std::error_code ignored;
    if (!base.empty()) std::filesystem::remove_all(base, ignored);
}

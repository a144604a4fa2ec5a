#pragma once
// The local socket on which the browser extension asks for pictures and
// streams. Not built yet: open reports that, close is safe at any time.

#include <functional>
#include <string>

class BrowserBridge {
public:
    // A picture or stream the extension asks the program to show.
    struct Request {
        std::string directory;
        bool image = false;
        bool halfSbs = false;
        bool mono = false;
        bool swap = false;
    };
    // Returns "" to accept a request, else the error text for the extension.
    using Handler = std::function<std::string(const Request&)>;

    bool open(const std::string& folder, std::string& error);
    void close();
    // Handles at most one pending request; nothing while the socket is closed.
    void poll(const Handler& handler);
    bool isOpen() const { return socket_ >= 0; }

private:
    int socket_ = -1;
    std::string socketPath_;
    std::string folderPath_;
};

extern BrowserBridge browserBridge;
// The private folder of the bridge socket: XDG_RUNTIME_DIR (else /tmp) /
// "stelvano-browser-<uid>".
std::string bridgeSocketDirectory();

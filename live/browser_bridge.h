#pragma once
// The local socket on which the browser extension asks for pictures and
// streams. Not built yet: open reports that, close is safe at any time.

#include <string>

class BrowserBridge {
public:
    bool open(const std::string& folder, std::string& error);
    void close();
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

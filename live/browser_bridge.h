#pragma once
// The program's end of the browser extension's local protocol: a Unix
// datagram socket in a private folder. Each request is one JSON datagram
// naming the extension's private session folder; the bridge checks it and
// the folder, hands it to the application's handler and answers with one
// datagram: the process id when the request was taken, else an error
// sentence. Requests from another user are not answered. A video request
// that was taken becomes the active session; ending it leaves an empty
// "closed" file in its folder. Main thread only, but for a watcher thread
// that wakes the sleeping frame loop when a datagram is waiting.

#include "live/browser_request.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class BrowserSessionFolder;

class BrowserBridge {
public:
    using Request = BrowserRequest;
    // Returns "" to take a request, else the sentence sent back as the error.
    using Handler = std::function<std::string(const Request&)>;

    BrowserBridge() = default;
    ~BrowserBridge();
    BrowserBridge(const BrowserBridge&) = delete;
    BrowserBridge& operator=(const BrowserBridge&) = delete;

    // Ends the active session, closes an earlier socket, makes the private
    // folder (mode 0700; an existing one must already be private) and binds
    // "<pid>.sock" in it.
    bool open(const std::filesystem::path& directory, std::string& error);
    // Handles at most one pending datagram: receive, check, call the
    // handler, reply. Returns at once when nothing is pending or the bridge
    // is closed.
    void poll(const Handler& handler);
    // Called by the handler while it handles a request: the request's reply
    // is not sent when the handler returns "" but waits for answerLater with
    // the ticket returned here (a photo is answered once it has decoded).
    // The bridge then changes no session for the request. A sentence
    // returned by the handler after all is sent at once as usual.
    uint64_t deferReply();
    // Sends the reply that waits under `ticket`: {"pid":N} when `error` is
    // empty, else the error sentence. Nothing for an unknown ticket.
    void answerLater(uint64_t ticket, const std::string& error);
    // Writes "closed" into the active session folder and forgets it.
    void closeSession();
    // closeSession, then closes the socket and removes the socket file. A
    // reply still waiting gets the invalid-request sentence first, so that
    // every request is answered once.
    void close();

    bool isOpen() const { return socketFd_ >= 0; }
    const std::filesystem::path& socketPath() const { return socketPath_; }
    // The folder of the active video session; empty when there is none.
    std::filesystem::path activeSession() const;

private:
    // One reply datagram to the sender address given (its bytes).
    void sendReply(const std::string& address, bool taken, const std::string& sentence);
    // Stops the watcher, closes the socket and removes its file.
    void closeSocket();
    void startWatcher();
    void stopWatcher();
    void watch();
    // Lets the watcher look at the socket again: once per poll, so that a
    // datagram left waiting wakes the loop once per frame, not in a spin.
    void rearmWatcher();

    int socketFd_ = -1;
    int stopFd_ = -1;  // an eventfd that ends the watcher
    std::thread watcher_;
    std::mutex watchMutex_;
    std::condition_variable watchCondition_;
    bool watchArmed_ = false;
    bool watchStop_ = false;
    std::filesystem::path socketPath_;
    std::shared_ptr<const BrowserSessionFolder> activeSession_;
    // Replies waiting for answerLater: the sender's address bytes.
    struct WaitingReply {
        uint64_t ticket = 0;
        std::string address;
    };
    std::vector<WaitingReply> waitingReplies_;
    uint64_t lastTicket_ = 0;
    bool handling_ = false;      // inside the handler
    uint64_t deferredTicket_ = 0;  // set by deferReply for the request handled
};

extern BrowserBridge browserBridge;
// The private folder of the bridge socket: XDG_RUNTIME_DIR (else /tmp) /
// "stelvano-browser-<uid>".
std::filesystem::path bridgeSocketDirectory();

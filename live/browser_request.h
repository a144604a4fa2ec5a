#pragma once
// The browser extension's request as it arrives on the bridge socket, and the
// bridge's reply: pure functions of the bytes.

#include <memory>
#include <string>
#include <string_view>

class BrowserSessionFolder;

// One accepted request as the handler sees it.
struct BrowserRequest {
    std::string directory;  // the session folder, exactly as sent in "directory"
    bool image = false;     // a photo in "image.png"; otherwise a video offered in "offer.sdp"
    bool halfSbs = false;   // "format" was "sbs-half"
    bool mono = false;      // "format" was "2d": to be made 3D from estimated depth
    bool swap = false;      // left and right views exchanged
    // The session folder as the bridge opened and checked it; its files are
    // to be read through it, not by the path.
    std::shared_ptr<const BrowserSessionFolder> folder;
};

// The largest request datagram.
inline constexpr size_t maxBridgeRequestBytes = 4096;

// Parses exactly `datagram` as one request: a JSON object (a leading UTF-8
// byte-order mark skipped, a NUL byte ending the document) with "directory"
// (a string naming a session folder path, isSessionFolderPath), "format"
// ("2d", "sbs-half" or "sbs-full"), "swap" (a boolean) and optionally
// "image" (a boolean). False for anything else, or for an empty or
// over-long datagram. Touches no file.
bool parseBrowserRequest(std::string_view datagram, BrowserRequest& request);

// The reply datagram: {"pid":N} when taken, else {"error":"..."} with the
// sentence escaped as JSON; compact, without a terminating NUL.
std::string browserReplyText(bool taken, long pid, const std::string& error);

// The sentence every malformed or unacceptable request gets.
inline constexpr const char* invalidBrowserRequestText = "Invalid browser capture request.";

// Fuzz target for the bridge's request parser: arbitrary bytes as one
// datagram. An accepted request names an absolute session folder path
// without NUL bytes or ".." whose last component begins with
// "stelvano-firefox-", has at most one of its layouts set, and came from a
// datagram of 1 to 4096 bytes; the error reply made of the bytes reads back
// as the same sentence.

#include "live/browser_request.h"
#include "live/browser_session.h"
#include "tests/fuzz/fuzz.h"

#include <rapidjson/document.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view datagram(reinterpret_cast<const char*>(data), size);
    BrowserRequest request;
    if (parseBrowserRequest(datagram, request)) {
        check(size >= 1 && size <= maxBridgeRequestBytes);
        check(isSessionFolderPath(request.directory));
        check(request.directory.find('\0') == std::string::npos);
        check(request.directory.find("/../") == std::string::npos);
        check(!(request.halfSbs && request.mono));
        check(!request.folder);
    } else {
        check(request.directory.empty() && !request.image && !request.halfSbs && !request.mono && !request.swap);
    }
    const std::string sentence(datagram);
    const std::string reply = browserReplyText(false, 1, sentence);
    rapidjson::Document document;
    document.Parse(reply.data(), reply.size());
    check(!document.HasParseError() && document.IsObject() && document.HasMember("error"));
    const rapidjson::Value& error = document["error"];
    check(error.IsString() && std::string(error.GetString(), error.GetStringLength()) == sentence);
    return 0;
}

#pragma once
// Reading the desktop portal's ScreenCast answers. Everything here comes from
// another process on the session bus, so every value's type is checked before
// it is read; a malformed answer is refused, never trusted.

#include <gio/gio.h>

#include <cstdint>
#include <string>

// The token that names one start's requests and session: "stelvano_" and the
// process id in decimal.
std::string portalToken(long processId);

// The object path that the portal gives the request made with handleToken by
// the connection with this unique bus name (":1.42" gives "1_42"), so that its
// "Response" can be awaited before the call is made.
std::string portalRequestPath(const std::string& uniqueName, const std::string& handleToken);

// A request method's reply "(o)": the request object's path.
bool readRequestPath(GVariant* reply, std::string& path);

// The "Response" signal's parameters "(ua{sv})". On true, code holds the
// response code and results a new reference to the dictionary.
bool readResponse(GVariant* parameters, uint32_t& code, GVariant*& results);

// CreateSession's "session_handle", a string or an object path.
bool readSessionHandle(GVariant* results, std::string& handle);

enum class PortalStreams {
    Found,     // node holds the first stream's PipeWire node id
    Missing,   // no "streams", or an empty array
    Malformed, // "streams" is not an array of (ua{sv})
};

// Start's "streams": the PipeWire node id of the first stream.
PortalStreams readFirstStreamNode(GVariant* results, uint32_t& node);

// OpenPipeWireRemote's reply "(h)": an index into the descriptor list that
// came with it; true only for 0 <= index < fdCount.
bool readDescriptorIndex(GVariant* reply, int fdCount, int& index);

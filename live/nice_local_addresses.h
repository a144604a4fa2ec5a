#pragma once
// libnice leaves loopback interfaces out when it gathers candidates, yet the
// browser and the program talk on one machine, often with loopback the only
// address both may use. These helpers hand libnice's agent (the one inside
// webrtcbin's ICE object, reached by its "agent" property) the addresses to
// gather on: loopback and this machine's own. libnice is reached through the
// copy GStreamer's nice plugin has already loaded, so the program does not
// link it.

#include "live/browser_candidates.h"

#include <glib-object.h>

#include <string>

// The addresses the receiver gathers on: every address of this machine's
// interfaces that libnice can bind without a scope (IPv6 link-local left out).
AddressList gatheringAddresses(const AddressList& ownAddresses);

// Adds each address to the agent as a local address, so that it gathers
// exactly these. False with error when libnice is not loaded or refuses one.
bool addNiceLocalAddresses(GObject* niceAgent, const AddressList& addresses, std::string& error);

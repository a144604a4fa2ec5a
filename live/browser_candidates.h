#pragma once
// Which of the browser offer's ICE candidates the receiver may connect to.
// The connection is between two programs on this machine, so only host
// candidates on loopback or on one of this machine's own addresses are kept;
// an mDNS ".local" name is kept only when it resolves to such an address, and
// no other name is looked up at all.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Addresses in numeric text form ("127.0.0.1", "fe80::1", ...).
using AddressList = std::vector<std::string>;
// Looks up a ".local" name; empty when it does not resolve.
using MdnsResolver = std::function<AddressList(const std::string& name)>;

struct CandidateVerdict {
    bool keep = false;
    // The connection address as written in the candidate (for the log).
    std::string address;
    // Why it was dropped, empty when kept.
    std::string reason;
};

// `value` is the text of an SDP "candidate" attribute: foundation, component,
// transport, priority, address, port, "typ", type, ...
CandidateVerdict judgeCandidate(std::string_view value, const AddressList& ownAddresses, const MdnsResolver& resolve);

// True for 127.0.0.0/8, ::1 and IPv4-mapped loopback.
bool isLoopbackAddress(const std::string& address);
// The same address (numeric forms compared as bytes, so "::1" equals "0::1").
bool sameAddress(const std::string& a, const std::string& b);

// This machine's interface addresses.
AddressList ownInterfaceAddresses();
// The system resolver's answer for `name` (numeric forms), empty on failure.
AddressList resolveWithSystem(const std::string& name);

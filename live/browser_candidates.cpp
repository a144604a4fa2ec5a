/*
 * Splits a candidate into fields, then tests its type, its address and, for a name, what the name
 * resolves to; the first failed test supplies the reason. Addresses are compared as 16 bytes in
 * one common form, so different spellings and IPv4-mapped forms match. The caller passes in this
 * machine's addresses and the resolver, for which the last two functions can serve.
 */
#include "live/browser_candidates.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

namespace {

// An address literal as 16 bytes (IPv4 as IPv4-mapped IPv6), false when the
// text is not one.
bool addressBytes(const std::string& text, std::array<unsigned char, 16>& bytes)
{
    in_addr v4 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        bytes.fill(0);
        // An IPv4 address becomes ten zero bytes, two of 0xff and its own four, so it equals the
        // same address written as IPv4-mapped IPv6.
        bytes[10] = 0xff;
        bytes[11] = 0xff;
        std::memcpy(bytes.data() + 12, &v4, 4);
        return true;
    }
    in6_addr v6 {};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        std::memcpy(bytes.data(), &v6, 16);
        return true;
    }
    return false;
}

// Ignores ASCII case, so "a.LOCAL" passes; ".local" with nothing before it does not.
bool endsWithLocal(const std::string& name)
{
    constexpr std::string_view suffix = ".local";
    if (name.size() <= suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = name[name.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

bool isLocalAddress(const std::string& address, const AddressList& own)
{
    if (isLoopbackAddress(address)) return true;
    for (const std::string& mine : own) {
        if (sameAddress(address, mine)) return true;
    }
    return false;
}

// Gives an empty text for families other than IPv4 and IPv6, such as the link-layer entries of an
// interface list; the callers skip those.
std::string numericText(const sockaddr* sa)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    } else if (sa->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    }
    return text;
}

} // namespace

bool isLoopbackAddress(const std::string& address)
{
    std::array<unsigned char, 16> bytes {};
    if (!addressBytes(address, bytes)) return false;
    static constexpr std::array<unsigned char, 12> mappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // For IPv4 the first byte alone decides, as the whole 127 block is loopback. Otherwise 15 zero
    // bytes and a final 1 are required.
    if (std::memcmp(bytes.data(), mappedPrefix.data(), 12) == 0) return bytes[12] == 127;
    for (size_t i = 0; i < 15; ++i) {
        if (bytes[i] != 0) return false;
    }
    return bytes[15] == 1;
}

// Text that is not a numeric address equals nothing, not even itself.
bool sameAddress(const std::string& a, const std::string& b)
{
    std::array<unsigned char, 16> x {};
    std::array<unsigned char, 16> y {};
    return addressBytes(a, x) && addressBytes(b, y) && x == y;
}

CandidateVerdict judgeCandidate(std::string_view value, const AddressList& ownAddresses, const MdnsResolver& resolve)
{
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < value.size()) {
        while (pos < value.size() && value[pos] == ' ') ++pos;
        // Runs of spaces count as one separator. "1 1 udp 99 ::1 5000 typ host" gives eight
        // fields, with the address at index 4 and the type at index 7.
        const size_t end = value.find(' ', pos);
        const size_t stop = end == std::string_view::npos ? value.size() : end;
        if (stop > pos) fields.emplace_back(value.substr(pos, stop - pos));
        pos = stop;
    }
    CandidateVerdict verdict;
    // The count is tested first, which makes the indexes 4, 6 and 7 valid below.
    if (fields.size() < 8 || fields[6] != "typ") {
        verdict.reason = "malformed candidate";
        return verdict;
    }
    verdict.address = fields[4];
    if (fields[7] != "host") {
        verdict.reason = "not a host candidate";
        return verdict;
    }
    std::array<unsigned char, 16> bytes {};
    // A numeric address is settled here and does not reach the resolver.
    if (addressBytes(verdict.address, bytes)) {
        verdict.keep = isLocalAddress(verdict.address, ownAddresses);
        if (!verdict.keep) verdict.reason = "not an address of this machine";
        return verdict;
    }
    if (!endsWithLocal(verdict.address)) {
        verdict.reason = "a host name that is not an mDNS name";
        return verdict;
    }
    // One local address among the results is enough. A missing resolver counts as an empty result,
    // so the name is dropped.
    for (const std::string& resolved : resolve ? resolve(verdict.address) : AddressList{}) {
        if (isLocalAddress(resolved, ownAddresses)) {
            verdict.keep = true;
            return verdict;
        }
    }
    verdict.reason = "an mDNS name that does not resolve to this machine";
    return verdict;
}

AddressList ownInterfaceAddresses()
{
    AddressList list;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return list;
    for (ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        // Interfaces without an address are listed with a null pointer.
        if (!entry->ifa_addr) continue;
        const std::string text = numericText(entry->ifa_addr);
        if (!text.empty()) list.push_back(text);
    }
    freeifaddrs(all);
    return list;
}

AddressList resolveWithSystem(const std::string& name)
{
    AddressList list;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps the resolver from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return list;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        const std::string text = numericText(entry->ai_addr);
        if (!text.empty()) list.push_back(text);
    }
    freeaddrinfo(found);
    return list;
}

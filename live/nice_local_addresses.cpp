/*
 * Chooses the local addresses for candidate gathering and gives them to libnice's agent.
 * gatheringAddresses filters the list; addNiceLocalAddresses looks up two libnice functions at run
 * time and calls them for each address.
 */
#include "live/nice_local_addresses.h"

#include <dlfcn.h>
#include <netinet/in.h>

#include <cstring>

namespace {

// libnice's NiceAddress is a union of the socket address types.
union NiceAddressStorage {
    sockaddr addr;
    sockaddr_in ip4;
    sockaddr_in6 ip6;
};

using SetFromString = gboolean (*)(NiceAddressStorage*, const char*);
using AddLocalAddress = gboolean (*)(GObject*, const NiceAddressStorage*);

// Only the first four characters count, so a scope suffix such as "%eth0" makes no difference.
bool isLinkLocalV6(const std::string& address)
{
    return address.size() >= 4 && (address.compare(0, 4, "fe80") == 0 || address.compare(0, 4, "FE80") == 0);
}

} // namespace

AddressList gatheringAddresses(const AddressList& ownAddresses)
{
    AddressList list;
    for (const std::string& address : ownAddresses) {
        if (isLinkLocalV6(address)) continue;
        bool seen = false;
        // The first of several equal addresses is kept, in its original order; sameAddress decides
        // what counts as equal.
        for (const std::string& kept : list) seen = seen || sameAddress(kept, address);
        if (!seen) list.push_back(address);
    }
    return list;
}

bool addNiceLocalAddresses(GObject* niceAgent, const AddressList& addresses, std::string& error)
{
    // RTLD_NOLOAD yields a handle only if the library is already in the process. That handle
    // counts as a reference, which the dlclose below gives back.
    void* library = dlopen("libnice.so.10", RTLD_NOW | RTLD_NOLOAD);
    if (!library) {
        error = "libnice is not loaded";
        return false;
    }
    auto setFromString = reinterpret_cast<SetFromString>(dlsym(library, "nice_address_set_from_string"));
    auto addLocal = reinterpret_cast<AddLocalAddress>(dlsym(library, "nice_agent_add_local_address"));
    bool ok = setFromString && addLocal;
    if (!ok) error = "libnice lacks the local address calls";
    // The first refusal ends the loop; addresses added before it stay with the agent.
    for (size_t i = 0; ok && i < addresses.size(); ++i) {
        NiceAddressStorage address;
        std::memset(&address, 0, sizeof address);
        if (!setFromString(&address, addresses[i].c_str()) || !addLocal(niceAgent, &address)) {
            error = "libnice refused a local address";
            ok = false;
        }
    }
    dlclose(library);
    return ok;
}

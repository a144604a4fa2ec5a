/*
 * Names the portal's requests and reads its replies. Each reader checks the GVariant's type first,
 * because g_variant_get requires a format that matches the value, and reports a mismatch through
 * its return value. Strings are copied out, so they outlive the variant.
 */
#include "live/portal_replies.h"

std::string portalToken(long processId)
{
    return "stelvano_" + std::to_string(processId);
}

// For ":1.42" and "stelvano_7" the path ends in "/request/1_42/stelvano_7": the colon is dropped
// and each dot becomes an underscore.
std::string portalRequestPath(const std::string& uniqueName, const std::string& handleToken)
{
    std::string sender;
    sender.reserve(uniqueName.size());
    for (char c : uniqueName) {
        if (c == ':') {
            continue;
        }
        sender += c == '.' ? '_' : c;
    }
    return "/org/freedesktop/portal/desktop/request/" + sender + "/" + handleToken;
}

bool readRequestPath(GVariant* reply, std::string& path)
{
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(o)"))) {
        return false;
    }
    const char* text = nullptr;
    g_variant_get(reply, "(&o)", &text);
    path = text;
    return true;
}

bool readResponse(GVariant* parameters, uint32_t& code, GVariant*& results)
{
    // Cleared first, so after a refusal the caller has no reference to release.
    results = nullptr;
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
        return false;
    }
    g_variant_get(parameters, "(u@a{sv})", &code, &results);
    return true;
}

bool readSessionHandle(GVariant* results, std::string& handle)
{
    if (!results || !g_variant_is_of_type(results, G_VARIANT_TYPE_VARDICT)) {
        return false;
    }
    const char* text = nullptr;
    // A lookup fails when the value has another type, so the second call tries the object path
    // form.
    if (!g_variant_lookup(results, "session_handle", "&s", &text) &&
        !g_variant_lookup(results, "session_handle", "&o", &text)) {
        return false;
    }
    // The string form can hold any text, but the handle is later sent as an object path, which
    // must be well formed.
    if (!g_variant_is_object_path(text)) {
        return false;
    }
    handle = text;
    return true;
}

PortalStreams readFirstStreamNode(GVariant* results, uint32_t& node)
{
    if (!results || !g_variant_is_of_type(results, G_VARIANT_TYPE_VARDICT)) {
        return PortalStreams::Malformed;
    }
    GVariant* streams = g_variant_lookup_value(results, "streams", nullptr);
    if (!streams) {
        return PortalStreams::Missing;
    }
    // Malformed holds until a check proves otherwise; node is written only together with Found.
    PortalStreams found = PortalStreams::Malformed;
    if (g_variant_is_of_type(streams, G_VARIANT_TYPE_ARRAY)) {
        if (g_variant_n_children(streams) == 0) {
            found = PortalStreams::Missing;
        } else {
            GVariant* first = g_variant_get_child_value(streams, 0);
            if (g_variant_is_of_type(first, G_VARIANT_TYPE("(ua{sv})"))) {
                g_variant_get_child(first, 0, "u", &node);
                found = PortalStreams::Found;
            }
            g_variant_unref(first);
        }
    }
    g_variant_unref(streams);
    return found;
}

bool readDescriptorIndex(GVariant* reply, int fdCount, int& index)
{
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(h)"))) {
        return false;
    }
    int32_t value = -1;
    g_variant_get(reply, "(h)", &value);
    // With fdCount 1 only index 0 passes; with an empty list nothing does.
    if (value < 0 || value >= fdCount) {
        return false;
    }
    index = value;
    return true;
}

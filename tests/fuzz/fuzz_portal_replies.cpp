// Fuzz target for the readers of the ScreenCast portal's answers: arbitrary
// bytes as a D-Bus value, laid out as its type string, a zero byte and the
// value's serialised bytes (as they arrive in a D-Bus message body). Every
// reader must refuse what it does not understand, and what it accepts must
// be well formed.

#include "live/portal_replies.h"

#include "tests/fuzz/fuzz.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

void readAll(GVariant* value)
{
    std::string path;
    if (readRequestPath(value, path)) check(g_variant_is_object_path(path.c_str()));

    std::string handle;
    if (readSessionHandle(value, handle)) check(g_variant_is_object_path(handle.c_str()));

    uint32_t node = 0;
    readFirstStreamNode(value, node);

    for (int count : {0, 1, 4}) {
        int index = -7;
        if (readDescriptorIndex(value, count, index)) check(index >= 0 && index < count);
    }

    uint32_t code = 0;
    GVariant* results = nullptr;
    if (readResponse(value, code, results)) {
        check(results && g_variant_is_of_type(results, G_VARIANT_TYPE_VARDICT));
        if (readSessionHandle(results, handle)) check(g_variant_is_object_path(handle.c_str()));
        readFirstStreamNode(results, node);
        g_variant_unref(results);
    } else {
        check(results == nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const void* zero = std::memchr(data, 0, size);
    if (!zero) return 0;
    const size_t typeLength = static_cast<size_t>(static_cast<const uint8_t*>(zero) - data);
    const std::string typeText(reinterpret_cast<const char*>(data), typeLength);
    if (!g_variant_type_string_is_valid(typeText.c_str())) return 0;
    const GVariantType* type = G_VARIANT_TYPE(typeText.c_str());
    if (!g_variant_type_is_definite(type)) return 0;
    // A copy of its own, aligned as GVariant wants its serialised data.
    GBytes* bytes = g_bytes_new(data + typeLength + 1, size - typeLength - 1);
    GVariant* value = g_variant_ref_sink(g_variant_new_from_bytes(type, bytes, FALSE));
    g_bytes_unref(bytes);
    readAll(value);
    g_variant_unref(value);
    return 0;
}

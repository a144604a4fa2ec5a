// Fuzz target for the 3D layout of a file name: arbitrary bytes as a file name
// or path. Whatever the name, the layout is one of the known ids, the path
// lookup agrees with the name lookup of the last component, and a quilt grid
// taken from the name is one that converts to integers and views safely.

#include "render/stereo_format.h"
#include "tests/fuzz/fuzz.h"

#include <cstdlib>
#include <string>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);

    const int format = stereoFormatFromName(name);
    check(format >= Plain2D && format <= Unspecified);
    const size_t slash = name.find_last_of('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    check(stereoFormatFromPath(name) == stereoFormatFromName(last));

    const bool tagged = parseQuiltFileName(name, nullptr);
    if (tagged) check(format == Quilt);
    QuiltLayout layout{-1, -1, -1};
    if (parseQuiltFileName(name, &layout)) {
        check(tagged && isUsableQuiltLayout(layout));
        // What the renderer does with a grid: views, and counts as integers.
        const int views = static_cast<int>(layout.columns * layout.rows);
        check(views >= 1 && views <= static_cast<int>(kMaxQuiltViews));
        check(static_cast<int>(layout.columns) >= 1 && static_cast<int>(layout.rows) >= 1);
    } else {
        check(layout.columns == -1 && layout.rows == -1 && layout.aspect == -1);
    }
    check(isUsableQuiltLayout(quiltLayoutFromName(name)));
    return 0;
}

#pragma once
// 3D layout ids of source pictures and videos, and their recognition from
// file names: the tag table ("_sbs", "_tab_half_height", ".jps", ...) and the
// light-field quilt tag ("_qs8x6a0.75": columns, rows, aspect).

#include <array>
#include <string>
#include <string_view>

// The 3D layout of a source. Stored as a plain int in media items and the
// renderer; the enumerators convert implicitly.
enum StereoFormat : int {
    Plain2D = 0,
    Anaglyph = 1,
    ColorDepth = 2,
    SideBySide = 3,      // full width per eye
    StereoPair = 4,      // .jps / .pns
    SideBySideHalf = 5,  // half width per eye
    FreeView = 6,
    FreeViewLrl = 7,
    Quilt = 8,
    TopBottom = 9,       // full height per eye
    TopBottomHalf = 10,  // half height per eye
    Unspecified = 11,    // no tag found
};

struct FormatSuffix {
    std::string_view tag;
    int format;
};

// File-name tags in lookup order. The first row whose tag occurs anywhere in a
// name wins, so a longer tag must stand before every shorter tag it contains
// ("_rgbd" before "_rgb", "_sbs_half_width" before "_sbs", ...). Constant data
// only: usable from any static initialiser in any translation unit.
inline constexpr std::array<FormatSuffix, 14> formatSuffixTable{{
    {"_anaglyph", Anaglyph},
    {"_rgbd", ColorDepth},
    {"_rgb", Plain2D},
    {"_sbs_half_width", SideBySideHalf},
    {"_sbs", SideBySide},
    {"_tab_half_height", TopBottomHalf},
    {"_tab", TopBottom},
    {"_free_view_lrl", FreeViewLrl},
    {"_free_view", FreeView},
    {"_qs", Quilt},
    {"_half_2x1", SideBySideHalf},
    {"_2x1", SideBySide},
    {".jps", StereoPair},
    {".pns", StereoPair},
}};

// Grid of a light-field quilt picture.
struct QuiltLayout {
    float columns = 1;
    float rows = 1;
    float aspect = 1;
};

// The largest quilt grid taken from a name: each side, and the view count
// (columns x rows). Real quilts hold a few dozen views; beyond these a tag is
// a mistake or a hostile name.
inline constexpr float kMaxQuiltSide = 256;
inline constexpr float kMaxQuiltViews = 4096;
// The range of a quilt view's aspect ratio (width / height).
inline constexpr float kMinQuiltAspect = 0.01f;
inline constexpr float kMaxQuiltAspect = 100;

// Whether a grid can be drawn: columns and rows whole numbers of 1 ..
// kMaxQuiltSide with at most kMaxQuiltViews views, and a finite aspect inside
// kMinQuiltAspect .. kMaxQuiltAspect. Every value then converts to an integer
// without overflow.
bool isUsableQuiltLayout(const QuiltLayout& layout);

// The StereoFormat of whatever text is given (a file name, or any text): the
// quilt tag first, then the tag table in order; Unspecified when nothing
// matches. Tags in folder names count too, so callers holding a path should
// use stereoFormatFromPath.
int stereoFormatFromName(const std::string& name);

// stereoFormatFromName applied to the last path component only (the text
// after the last '/'): "trip_sbs/beach.jpg" is not side by side.
int stereoFormatFromPath(const std::string& path);

// Whether the quilt tag ("_", "(" or white space, then qs<columns>x<rows>a<aspect>,
// case-insensitive) occurs in the name; a name longer than 4096 bytes is not
// searched and holds none. With out not null the first tag's three
// numbers are stored there; a number that does not fit a float, or a grid that
// isUsableQuiltLayout refuses (zero or huge counts, an absurd aspect), makes
// the result false and leaves out unchanged.
bool parseQuiltFileName(const std::string& name, QuiltLayout* out);

// The quilt grid of a name, or 1, 1, 1 when it holds no usable quilt tag.
QuiltLayout quiltLayoutFromName(const std::string& name);

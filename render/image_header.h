#pragma once
// A look at a picture file before it is decoded: which SDL_image decoder it
// needs and how large the picture says it is, so that a picture too large for
// the program is refused before any pixel memory is allocated. Everything here
// is a pure function of the bytes; the file or stream behind them is reached
// only through ByteSource.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The largest picture the program handles: each side, and the pixel count
// (8192 x 8192).
inline constexpr uint64_t kMaxImageSide = 16384;
inline constexpr uint64_t kMaxImageArea = 67108864;

// True when 1 <= width, height <= kMaxImageSide and width x height <=
// kMaxImageArea. Negative sizes passed in as signed values become huge and fail.
bool isImageSizeSafe(uint64_t width, uint64_t height);

// Sequential reads with absolute seeks over some bytes (a file, a stream, a
// buffer). read() returns how many bytes it copied, 0 at the end; seek() returns
// false when the position cannot be reached.
struct ByteSource {
    virtual ~ByteSource() = default;
    virtual size_t read(void* dst, size_t n) = 0;
    virtual bool seek(uint64_t offset) = 0;
    virtual uint64_t tell() = 0;
};

// A ByteSource over bytes in memory, which it does not own. Seeking past the
// end fails.
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    size_t read(void* dst, size_t n) override;
    bool seek(uint64_t offset) override;
    uint64_t tell() override { return position_; }

private:
    std::span<const uint8_t> bytes_;
    uint64_t position_ = 0;
};

struct ImageHeaderInfo {
    // SDL_image's type name for the decoder: "PNG", "JPG", "TIF", "WEBP",
    // "BMP", "TGA", "QOI", "GIF", "JXL", "AVIF", "ICO" or "CUR"; empty when the
    // bytes are no picture format known here.
    std::string type;
    // Whether the header gave a size. Values the decoder would refuse (a
    // negative BMP width) are reported as UINT64_MAX so that the size limits
    // refuse them too.
    bool sizeKnown = false;
    uint64_t width = 0;
    uint64_t height = 0;
};

// Recognises the format by its content (magic bytes), except TGA, which has
// none: a file is taken as TGA only when lowerExtension is "tga" (a leading dot
// is allowed) and its 18-byte header is plausible; it is then tried first, as
// SDL_image does. For formats that hold several pictures (GIF frames, icon
// entries, AVIF items) the size is the largest one that the decoder may use.
ImageHeaderInfo sniffImageHeader(ByteSource& src, std::string_view lowerExtension);

#pragma once
// The EXIF orientation of a JPEG, read from the first bytes of the file.

#include <cstddef>
#include <cstdint>

// The orientation 1..8 from the first APP1 "Exif" block whose first IFD holds
// an Orientation (0x0112) entry with a value 1..8; 1 when there is none, when
// the bytes are not a JPEG, or when a block's byte-order mark is neither II nor
// MM. `data` is the start of the file (the caller reads at most 64 KiB).
unsigned readJpegExifOrientationFromBytes(const uint8_t* data, size_t size);

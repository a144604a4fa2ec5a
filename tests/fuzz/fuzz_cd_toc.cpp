// Fuzz target for the audio CD table of contents and the WAV stream built on
// it: the input is what a drive answers to CDROMREADTOCHDR and
// CDROMREADTOCENTRY (tests/disc/cd_tables.h gives the byte form), followed by
// reads and seeks of the stream. Whatever the table, the audio tracks are in
// order, the stream's size fits its header, the drive is never asked for
// more sectors than the reader's cache holds, every byte read is the byte at
// its place in the stream, and each descriptor is closed once.

#include "disc/audio_cd_reader.h"
#include "tests/disc/fake_cd_drive.h"
#include "tests/fuzz/fuzz.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include <cstdlib>
#include <limits>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition) std::abort();
}

// The byte at stream position `at` as the layout defines it.
uint8_t streamByte(const CdWavStream& s, int64_t at)
{
    if (at < kCdWavHeaderBytes) return s.header[static_cast<size_t>(at)];
    int64_t k = (at - kCdWavHeaderBytes) / kCdSectorBytes;
    for (const CdTrack& t : s.tracks) {
        const int64_t count = static_cast<int64_t>(t.endLba) - t.startLba;
        if (k < count) return cdSectorByte(static_cast<int>(t.startLba + k), static_cast<int>((at - kCdWavHeaderBytes) % kCdSectorBytes));
        k -= count;
    }
    std::abort();
}

int64_t take(const uint8_t*& data, const uint8_t* end, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes && data < end; ++i) value |= static_cast<uint64_t>(*data++) << (8 * i);
    return static_cast<int64_t>(value);
}

void exercise(AudioCdReader& reader, const uint8_t* data, const uint8_t* end)
{
    CdWavStream& s = reader.stream;
    const int64_t size = s.totalBytes + kCdWavHeaderBytes;
    check(cdAvioSeek(&s, 0, AVSEEK_SIZE) == size);
    std::vector<uint8_t> buffer;
    for (int op = 0; op < 64 && data < end; ++op) {
        const int kind = *data++ & 3;
        if (kind == 0) {
            const int want = 1 + static_cast<int>(take(data, end, 2));
            buffer.assign(static_cast<size_t>(want), 0);
            const int64_t from = s.position;
            const int n = cdAvioRead(&s, buffer.data(), want);
            check(n != 0 && n <= want);
            if (n > 0) {
                check(s.position == from + n && s.position <= size);
                for (int i = 0; i < n; ++i) check(buffer[static_cast<size_t>(i)] == streamByte(s, from + i));
            } else {
                check(n == AVERROR_EOF || n == AVERROR(EIO));
                check(n != AVERROR_EOF || from == size);
            }
        } else {
            const int64_t offset = kind == 1 ? take(data, end, 4) : static_cast<int32_t>(take(data, end, 4));
            const int whence = kind == 1 ? SEEK_SET : (kind == 2 ? SEEK_CUR : SEEK_END);
            const int64_t before = s.position;
            const int64_t r = cdAvioSeek(&s, offset, whence);
            if (r < 0) check(r == -1 && s.position == before);
            else check(r == s.position && r <= size);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t used = 0;
    const CdTable table = decodeCdTable(data, size, used);
    const uint8_t* ops = data + used;
    const uint8_t* end = data + size;
    const bool scratched = size >= 3 && (data[2] & 2) != 0;

    FakeCdDrive drive(table);
    // A scratch 20 sectors into the first entry, where the entry leaves room
    // for it in the sector numbers the drive takes.
    if (scratched && !table.entries.empty() && table.entries[0].lba <= std::numeric_limits<int>::max() - 40)
        drive.unreadable(table.entries[0].lba + 20, table.entries[0].lba + 40);
    {
        CdDevice device;
        if (readToc(device, "/dev/sr0")) {
            check(!device.tracks.empty());
            int previous = -1;
            for (const CdTrack& t : device.tracks) {
                check(t.number >= table.first && t.number <= table.last && t.number > previous);
                previous = t.number;
            }
        }
    }
    check(drive.closes == drive.opens);

    AudioCdReader reader;
    std::string error;
    if (reader.open("cdda://sr0", error)) {
        check(reader.stream.totalBytes + 36 <= 0xFFFFFFFFll);
        int previousEnd = 0;
        for (const CdTrack& t : reader.stream.tracks) {
            check(t.startLba >= previousEnd && t.startLba < t.endLba);
            previousEnd = t.endLba;
        }
        check(reader.chapterStarts().size() == reader.stream.tracks.size());
        exercise(reader, ops, end);
    } else {
        check(reader.device == nullptr && !error.empty());
    }
    reader.device.reset();
    check(drive.closes == drive.opens);
    return 0;
}

#pragma once
// A libbluray file handle over bytes in memory, for the clip reader and
// source tests: optionally failing positionings at or past a given offset,
// as a damaged disc does.

#include <libbluray/filesystem.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace avc_test {

struct MemoryFile {
    std::vector<uint8_t> bytes;
    int64_t position = 0;
    int64_t failSeeksFrom = INT64_MAX;  // positionings (SEEK_SET) at or past it fail
    bool failEndSeek = false;           // a seek to the end fails
    int* closes = nullptr;              // counts closes when set
};

inline BD_FILE_H* memoryBdFile(MemoryFile contents)
{
    auto* file = new BD_FILE_H{};
    file->internal = new MemoryFile(std::move(contents));
    file->close = [](BD_FILE_H* f) {
        auto* m = static_cast<MemoryFile*>(f->internal);
        if (m->closes) ++*m->closes;
        delete m;
        delete f;
    };
    file->seek = [](BD_FILE_H* f, int64_t offset, int32_t origin) -> int64_t {
        auto* m = static_cast<MemoryFile*>(f->internal);
        const int64_t base = origin == SEEK_END ? int64_t(m->bytes.size()) : origin == SEEK_CUR ? m->position : 0;
        const int64_t to = base + offset;
        if (to < 0 || (origin == SEEK_SET && to >= m->failSeeksFrom) || (origin == SEEK_END && m->failEndSeek))
            return -1;
        m->position = to;
        return to;
    };
    file->tell = [](BD_FILE_H* f) -> int64_t { return static_cast<MemoryFile*>(f->internal)->position; };
    file->eof = [](BD_FILE_H* f) {
        auto* m = static_cast<MemoryFile*>(f->internal);
        return m->position >= int64_t(m->bytes.size()) ? 1 : 0;
    };
    file->read = [](BD_FILE_H* f, uint8_t* buffer, int64_t size) -> int64_t {
        auto* m = static_cast<MemoryFile*>(f->internal);
        const int64_t left = int64_t(m->bytes.size()) - m->position;
        const int64_t n = left < size ? (left < 0 ? 0 : left) : size;
        if (n > 0) std::memcpy(buffer, m->bytes.data() + m->position, size_t(n));
        m->position += n;
        return n;
    };
    return file;
}

}  // namespace avc_test

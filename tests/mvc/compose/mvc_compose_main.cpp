// mvc-compose LEFT RIGHT OUT: the MVC stream of two single-view H.264
// streams of the same settings (left the base view, right the dependent
// view) as access units for the Blu-ray generator, which muxes the two views
// into clips of their own. OUT holds per access unit, in decoding order:
// "AU", the picture's display position in its stream (u32), the base-view
// bytes' length (u32), the dependent-view bytes' length (u32), then both
// (Annex B), every number big-endian.

#include "tests/mvc/avc_mvc_composer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> readAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put32(std::string& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mvc-compose LEFT.h264 RIGHT.h264 OUT\n");
        return 2;
    }
    const std::vector<uint8_t> left = readAll(argv[1]), right = readAll(argv[2]);
    if (left.empty() || right.empty()) {
        std::fprintf(stderr, "mvc-compose: cannot read the views\n");
        return 1;
    }
    std::string error;
    const std::vector<uint8_t> stream = avc_test::composeStereo(left, right, &error);
    if (stream.empty()) {
        std::fprintf(stderr, "mvc-compose: %s\n", error.c_str());
        return 1;
    }
    const auto units = avc_test::splitAccessUnits(stream);
    const auto order = avc_test::displayOrder(left);
    if (units.empty() || units.size() != order.size()) {
        std::fprintf(stderr, "mvc-compose: %zu access units for %zu pictures\n", units.size(), order.size());
        return 1;
    }
    std::string out;
    for (size_t k = 0; k < units.size(); ++k) {
        if (units[k].base.empty() || units[k].dependent.empty()) {
            std::fprintf(stderr, "mvc-compose: access unit %zu lacks a view\n", k);
            return 1;
        }
        out += "AU";
        put32(out, static_cast<uint32_t>(order[k]));
        put32(out, static_cast<uint32_t>(units[k].base.size()));
        put32(out, static_cast<uint32_t>(units[k].dependent.size()));
        out.append(units[k].base.begin(), units[k].base.end());
        out.append(units[k].dependent.begin(), units[k].dependent.end());
    }
    const std::string part = std::string(argv[3]) + ".part";
    std::FILE* f = std::fopen(part.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0 ||
        std::rename(part.c_str(), argv[3]) != 0) {
        std::fprintf(stderr, "mvc-compose: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

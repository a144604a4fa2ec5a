// The stereo decoder as far as this build has it: a 3D title cannot be
// prepared yet, so open fails with a sentence saying so.
#include "mvc/mvc_decoder.h"

bool MvcDecoder::open(const std::filesystem::path&, int, std::function<bool()>, std::string& error,
                      std::shared_ptr<std::mutex>)
{
    error = "3D Blu-ray decoding is not available in this build.";
    return false;
}

bool MvcDecoder::decodePacket(const AVPacket&, std::string& error)
{
    error = "3D Blu-ray decoding is not available in this build.";
    return false;
}

bool MvcDecoder::drain(std::string&) { return true; }

std::function<std::unique_ptr<MvcDecoder>()> makeMvcDecoder = [] { return std::make_unique<MvcDecoder>(); };

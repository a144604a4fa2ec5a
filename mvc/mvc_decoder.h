#pragma once
// The decoder of 3D Blu-ray titles: both views of an MVC title decoded and
// paired side by side. The player owns one while a 3D title is open and calls
// it only from its demultiplexing thread, apart from open and destruction.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct AVFrame;
struct AVPacket;

class MvcDecoder {
public:
    virtual ~MvcDecoder() = default;
    virtual bool open(const std::filesystem::path& disc, int title, std::function<bool()> interrupt,
                      std::string& error, std::shared_ptr<std::mutex> discLock);
    // One base-view packet, its times already offset by clipTimeOffset.
    virtual bool decodePacket(const AVPacket& packet, std::string& error);
    // The oldest stereo frame (YUV420P, both views side by side), or null;
    // the caller frees it with av_frame_free.
    virtual AVFrame* takeFrame() { return nullptr; }
    virtual bool drain(std::string& error);
    virtual int64_t clipTimeOffset(int64_t bytePosition) { (void)bytePosition; return 0; }
    virtual void flush() {}
};

extern std::function<std::unique_ptr<MvcDecoder>()> makeMvcDecoder;

#pragma once
// The dependent view of a 3D Blu-ray title read from its clips on the disc:
// each start opens the row's dependent clip as an MPEG-TS input over its
// decrypted file, seeks it to a second before the wanted time and runs one
// read-ahead thread that puts the clip's access units into the decoder's
// queue, keyed by presentation time.
//
// start, stop and destruction run on the demultiplexing thread; the
// demuxer, the clip file and the unit being put together belong to the
// read-ahead thread while it runs (and to start before it does). The queue
// is the only state the two threads share.

#include "mvc/mvc_clip_table.h"
#include "mvc/mvc_decoder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct bd_file_s;
struct AVFormatContext;
struct AVIOContext;
class MvcClipReader;

class MvcClipSource : public MvcDependentSource {
public:
    // Opens a file of the disc by its path inside the disc (decrypted); null
    // when it cannot.
    using OpenFile = std::function<bd_file_s*(const std::string& path)>;

    MvcClipSource(std::vector<MvcClip> clips, OpenFile openFile, std::shared_ptr<std::mutex> discLock,
                  std::function<bool()> interrupt);
    ~MvcClipSource() override;

    // Opens row `clip`'s dependent clip so that its access units come from
    // about `time` (the dependent view's, 90 kHz) on.
    bool start(int clip, int64_t time, MvcDependentQueue& queue, std::string& error) override;
    // Ends the read-ahead; the clip stays open until the next start.
    void stop() override;

private:
    struct Clip;
    bool interrupted() const;
    void closeClip();
    void readAhead(int stream, MvcDependentQueue& queue);

    std::vector<MvcClip> clips_;
    OpenFile openFile_;
    std::shared_ptr<std::mutex> discLock_;
    std::function<bool()> interrupt_;
    std::unique_ptr<Clip> clip_;
    std::atomic<bool> stop_{false};
    std::thread readThread_;
};

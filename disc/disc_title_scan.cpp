/*
 * Runs a disc scan from opening the disc to the last preview, publishing into a shared
 * DiscTitleScan as it goes. The ranked rows are published first, in one step, so they can be used
 * before the slow previews exist; unless a title is being chosen automatically, each row is then
 * probed in turn and updated. Writes to the shared rows, name, choice and error happen under the
 * scan's mutex together with a version increase, while disc access stays outside it. The done flag
 * is set last, after success or a caught failure.
 */
#include "disc/disc_title_scan.h"

#include "disc/disc_paths.h"

#include <exception>
#include <memory>

namespace {

// Takes the scan's mutex, so it must not be called with that held. An empty message is replaced,
// which keeps the published error from being empty.
void publishError(DiscTitleScan& scan, const std::string& error)
{
    std::lock_guard<std::mutex> lock(scan.mutex);
    scan.error = error.empty() ? std::string("Could not read disc") : error;
    ++scan.version;
}

// What the scan needs of either reader.
struct ScanReader {
    virtual ~ScanReader() = default;
    virtual bool open(const std::filesystem::path& path, std::string& error) = 0;
    virtual std::vector<DiscTitleInfo> rows() const = 0;
    virtual std::string discName() const = 0;
    virtual int selectedTitle() const = 0;
    virtual bool makeCurrent(int index) = 0;
    virtual DiscPreviewSource previewSource() = 0;
    virtual bool bluray() const = 0;
};

template <class Reader>
DiscPreviewSource previewSourceOf(Reader* r, int (*read)(void*, uint8_t*, int), int bufferSize, const char* format)
{
    DiscPreviewSource s;
    // The lambdas hold a bare pointer, so the source must not outlive the reader. It also reads
    // whichever title is current, which is why makeCurrent comes before the probe.
    s.createAvioContext = [r](int size) { return r->createAvioContext(size); };
    s.read = read;
    s.reader = r;
    s.bufferSize = bufferSize;
    s.inputFormat = format;
    s.seekTime = [r](double seconds) { return r->seekTime(seconds); };
    s.tell = [r] { return r->tell(); };
    return s;
}

struct BlurayScanReader : ScanReader {
    std::unique_ptr<BlurayReader> reader = makeBlurayReader();

    bool open(const std::filesystem::path& path, std::string& error) override
    {
        return reader && reader->open(path, error, -1);
    }
    std::vector<DiscTitleInfo> rows() const override
    {
        std::vector<DiscTitleInfo> rows;
        for (const BlurayTitle& t : reader->titles()) rows.push_back(discTitleRow(t));
        return rows;
    }
    std::string discName() const override { return reader->discName(); }
    int selectedTitle() const override { return reader->selectedTitle(); }
    bool makeCurrent(int index) override
    {
        // Only success matters to the scan, so the error text is dropped.
        std::string error;
        return reader->selectTitle(index, error);
    }
    DiscPreviewSource previewSource() override
    {
        return previewSourceOf(reader.get(), blurayAvioRead, 32768, "mpegts");
    }
    bool bluray() const override { return true; }
};

struct DvdScanReader : ScanReader {
    std::unique_ptr<DvdReader> reader = makeDvdReader();

    bool open(const std::filesystem::path& path, std::string& error) override
    {
        return reader && reader->open(path, error);
    }
    std::vector<DiscTitleInfo> rows() const override
    {
        std::vector<DiscTitleInfo> rows;
        const std::vector<DvdTitle>& titles = reader->titles();
        // The position in the reader's table becomes the row's index, the same value makeCurrent
        // later hands to openTitle, so it has to be assigned before ranking changes the order.
        for (size_t i = 0; i < titles.size(); ++i) rows.push_back(discTitleRow(titles[i], static_cast<int>(i)));
        return rows;
    }
    std::string discName() const override { return reader->discName(); }
    int selectedTitle() const override { return reader->selectedTitle(); }
    bool makeCurrent(int index) override
    {
        std::string error;
        return reader->openTitle(index, error);
    }
    DiscPreviewSource previewSource() override
    {
        return previewSourceOf(reader.get(), dvdAvioRead, 65536, "mpeg");
    }
    bool bluray() const override { return false; }
};

// Call with the scan's mutex held. It also runs with an empty probe when a title could not be
// opened, so previewDone is set either way and the row does not wait for a picture.
void applyProbe(DiscTitleInfo& row, DiscPreviewResult& probe)
{
    row.preview = std::move(probe.preview);
    row.previewDone = true;
    if (!probe.streamsRead) return;
    // A title tag from the stream replaces any earlier name, "Likely Main Feature" included.
    if (!probe.title.empty()) row.name = probe.title;
    row.commentary = row.commentary || probe.commentary;
    // Adds to the disc's list without repeats: eng joined with eng and fra gives eng, fra. The
    // order of the existing entries is kept.
    for (const std::string& code : probe.audioLanguages) {
        bool listed = false;
        for (const std::string& have : row.audioLanguages) listed = listed || have == code;
        if (!listed) row.audioLanguages.push_back(code);
    }
    row.audioTrackCount = std::max(row.audioTrackCount, probe.audioTrackCount);
}

// `rows` must be in the same order as scan.titles, because one position serves both. Being a
// separate copy, it can be read without the lock.
void probePreviews(DiscTitleScan& scan, ScanReader& reader, const std::vector<DiscTitleInfo>& rows)
{
    for (size_t i = 0; i < rows.size(); ++i) {
        if (scan.cancel.load()) return;
        DiscPreviewResult probe;
        // A title the reader cannot open is shown as one that cannot be played.
        const bool opened = reader.makeCurrent(rows[i].index);
        if (opened && !scan.cancel.load()) {
            const DiscPreviewSource source = reader.previewSource();
            probe = probeDiscTitlePreview(source, rows[i].duration, scan.cancel, scan.previewLimits);
        }
        // A cancelled probe may have ended half way, so its result is discarded rather than
        // published as finished.
        if (scan.cancel.load()) return;
        // Locked only after the probe, which can last until its timeout, so other users of the
        // scan are not held up meanwhile.
        std::lock_guard<std::mutex> lock(scan.mutex);
        if (i < scan.titles.size()) {
            applyProbe(scan.titles[i], probe);
            if (!opened) scan.titles[i].unplayable = true;
        }
        ++scan.version;
    }
}

void scanDisc(DiscTitleScan& scan, const std::filesystem::path& path)
{
    std::unique_ptr<ScanReader> reader;
    // A Blu-ray folder, or an image or drive that holds one.
    if (isBlurayPath(path)) {
        reader = std::make_unique<BlurayScanReader>();
    } else {
        reader = std::make_unique<DvdScanReader>();
    }
    std::string error;
    if (!reader->open(path, error)) {
        publishError(scan, error);
        return;
    }
    std::vector<DiscTitleInfo> rows = reader->rows();
    if (rows.empty()) {
        publishError(scan, "No playable disc titles found");
        return;
    }
    // Ranked before publishing, since the previews are matched to the published rows by position.
    rankDiscTitles(rows, reader->bluray());
    {
        std::lock_guard<std::mutex> lock(scan.mutex);
        scan.discName = reader->discName();
        scan.titles = rows;
        // The reader's selection is taken here, before any probing makes other titles current.
        if (scan.autoChoose) scan.autoChoice = automaticDiscTitle(rows, reader->selectedTitle());
        ++scan.version;
    }
    if (!scan.autoChoose) probePreviews(scan, *reader, rows);
}

}  // namespace

void runDiscTitleScan(DiscTitleScan& scan, const std::filesystem::path& path)
{
    try {
        scanDisc(scan, path);
    } catch (const std::exception& e) {
        // Unwinding has already released any lock scanDisc held, so publishError can take the
        // mutex. Rows published before the exception stay in place beside the error.
        publishError(scan, e.what());
    }
    // Stored after everything else, so whoever sees it set finds the final rows or error already
    // published.
    scan.done.store(true);
}

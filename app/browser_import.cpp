// The browser's photos: the request's "image.png" is read through the
// session folder that the bridge opened and checked, looked at (format and
// size) before anything is written, written into a new folder of the runtime
// folder and decoded on a worker, so that the frame never waits for a large
// picture. The extension's reply waits for the decode: {"pid":N} once the
// photo is shown, the error sentence when its body does not decode or it
// cannot be shown.
#include "app/browser_import.h"

#include "app/app_state.h"
#include "app/export_image.h"
#include "app/load_item.h"
#include "app/media_list.h"
#include "common/frame_loop_wake.h"
#include "common/media_item.h"
#include "common/session_log.h"
#include "common/thread_name.h"
#include "depth/depth_globals.h"
#include "depth/depth_images.h"
#include "depth/depth_services.h"
#include "disc/disc_title_menu.h"
#include "live/browser_image_check.h"
#include "live/browser_session.h"
#include "live/screen_capture.h"
#include "render/background.h"
#include "render/image_loader.h"
#include "render/renderer.h"
#include "ui/controls_state.h"
#include "ui/ui_services.h"

#include <fcntl.h>
#include <unistd.h>

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_video.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

namespace {

namespace fs = std::filesystem;

const char* const busyText = "Stelvano is loading or converting media. Try again when it is ready.";

// The photo on its way from the file to the screen.
struct PhotoDecode {
    // Must be joined before the struct is destroyed, since destroying a joinable std::thread ends
    // the program. serveBrowserPhoto and cancelBrowserPhoto both join first.
    std::thread worker;
    // Set after picture is written, so a main thread that reads true here also sees the finished
    // picture.
    std::atomic<bool> done{false};
    SDL_Surface* picture = nullptr;  // written by the worker before done
    fs::path folder;
    fs::path file;
    bool swap = false;
    uint64_t replyTicket = 0;  // the extension's reply, sent once the photo is shown or refused
};
// Holds at most one job. importBrowserImage refuses new requests while it is set, so a job with a
// running worker is not overwritten.
std::unique_ptr<PhotoDecode> photoDecode;

// Creates the file and writes all bytes. O_EXCL makes an existing name an error instead of
// overwriting it, and mode 0600 limits access to the owner. After a failed write the partial file
// remains; importPhoto removes it along with its folder.
bool writeNewFile(const fs::path& file, const std::string& bytes, std::string& error)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than asked. If 60 of 100 are accepted, the next pass starts
        // at offset 60 and asks for 40.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Read errno before close, which may change it. A return of 0 sets no errno, so EIO is
            // reported instead.
            error = std::error_code(n < 0 ? errno : EIO, std::generic_category()).message();
            ::close(fd);
            return false;
        }
        written += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) {
        error = std::error_code(errno, std::generic_category()).message();
        return false;
    }
    return true;
}

void raiseMainWindow()
{
    iconPulseDone = true;
    iconPulseStart = -1;
    if (!renderer.window) return;
    // A minimised window is restored first, so that raising it brings something visible to the
    // front.
    if (SDL_GetWindowFlags(renderer.window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(renderer.window);
    SDL_RaiseWindow(renderer.window);
}

// Stores the choice and runs its callback, as picking the menu item would. A missing or empty
// callback is skipped, but the stored choice still changes.
void setSwapEyes(bool swap)
{
    const int item = swap ? 1 : 0;
    optionSelection["Swap Eyes"] = item;
    if (auto it = menuCallback.find("Swap Eyes"); it != menuCallback.end() && it->second) it->second(item);
}

// Runs on the main thread up to the start of the worker. Returning "" means only that the decode
// has begun; serveBrowserPhoto finishes the job. Any other return is the error sentence, and by
// then a folder created here has been removed again.
std::string importPhoto(const BrowserBridge::Request& request)
{
    const fs::path runtimeFolder = runtimeDepthDirectory();
    if (runtimeFolder.empty()) return "Could not create storage for the browser image.";
    std::string bytes, error;
    if (!request.folder ||
        !request.folder->readFile("image.png", BrowserSessionFolder::maxImageBytes, bytes, error)) {
        return "Could not save the browser image: " + (request.folder ? error : std::string("no session folder"));
    }
    if (!checkBrowserImage(bytes, error)) return "Could not decode the browser image.";

    ++browserPhotoCount;
    const fs::path folder = runtimeFolder / browserPhotoFolderName(browserPhotoCount);
    const fs::path file = folder / browserPhotoFileName(request.mono, request.halfSbs);
    std::error_code ec;
    // create_directory returns false without setting ec when the folder already exists, hence the
    // separate "File exists" text.
    if (!fs::create_directory(folder, ec)) {
        return "Could not save the browser image: " + (ec ? ec.message() : std::string("File exists"));
    }
    if (!writeNewFile(file, bytes, error)) {
        fs::remove_all(folder, ec);
        return "Could not save the browser image: " + error;
    }
    auto decode = std::make_unique<PhotoDecode>();
    decode->folder = folder;
    decode->file = file;
    decode->swap = request.swap;
    // The worker keeps this raw pointer. It stays valid when decode is moved into photoDecode,
    // because the move passes on ownership and leaves the object at its address.
    PhotoDecode* job = decode.get();
    try {
        // The std::thread constructor throws when no thread can be started; the handler below then
        // removes the folder and reports the failure directly, with no reply deferred.
        decode->worker = std::thread([job] {
            nameThisThread("BrowserPhoto");
            job->picture = loadImage(job->file.string());
            job->done = true;
            wakeFrameLoop();  // the loop may sleep until an event
        });
    } catch (const std::exception& e) {
        fs::remove_all(folder, ec);
        return "Could not decode the browser image.";
    }
    // The extension learns whether the photo decoded: its reply waits for
    // the decode, which the frame loop does not.
    decode->replyTicket = browserBridge.deferReply();
    photoDecode = std::move(decode);
    return "";
}

std::string startBrowserVideo(const BrowserBridge::Request& request)
{
    // Whatever was shown has already ended when the capture is started, so a failure below does
    // not bring it back.
    resetMediaSession();
    std::string error;
    if (!screenCapture.startBrowser(request.folder, error, request.mono)) return error;
    liveSourceActive = liveIsBrowser = true;
    // Through the "Swap Eyes" choice, which every frame copies into the
    // renderer, as for photos.
    setSwapEyes(request.swap);
    int depth = 0;
    if (request.mono) {
        liveStereoFormat = 0;
        // A mono source has no second eye view and needs depth to become 3D. If that cannot start,
        // the session is reset again to end the capture just begun.
        if (!startVideoDepth(false)) {
            resetMediaSession();
            return "Could not start video depth conversion.";
        }
        depth = 1;
    } else {
        liveStereoFormat = request.halfSbs ? 5 : 3;
    }
    SessionLog::write("INFO", "browser_capture_start",
                      "mono=" + std::to_string(request.mono ? 1 : 0) + " depth=" + std::to_string(depth) +
                          " half_sbs=" + std::to_string(request.halfSbs ? 1 : 0));
    renderer.loading = true;
    contentFade = 0;
    contentFadeTarget = 1;
    set3DEnabled(true);
    raiseMainWindow();
    return "";
}

}  // namespace

std::string browserPhotoFolderName(uint64_t counter)
{
    return "WebPhoto-" + std::to_string(counter);
}

// mono is tested first, so halfSbs has no effect on a flat photo: mono and halfSbs together still
// give "Photo_rgb.png".
std::string browserPhotoFileName(bool mono, bool halfSbs)
{
    if (mono) return "Photo_rgb.png";
    return halfSbs ? "Photo_sbs_half_width.png" : "Photo_sbs.png";
}

bool browserPhotoPending()
{
    return photoDecode != nullptr;
}

// The busy test comes before either path, so a refused request changes nothing on screen or on
// disk.
std::string importBrowserImage(const BrowserBridge::Request& request)
{
    if (depthConversionBusy || uiBusy || renderer.loading || browserPhotoPending()) return busyText;
    return request.image ? importPhoto(request) : startBrowserVideo(request);
}

// Polls without blocking: until done is set it returns at once. After that it answers the deferred
// reply exactly once, on whichever path it leaves by.
void serveBrowserPhoto()
{
    if (!photoDecode || !photoDecode->done) return;
    photoDecode->worker.join();
    // Moving the job into a local empties photoDecode, so browserPhotoPending is false again and
    // the job is freed on every return.
    const std::unique_ptr<PhotoDecode> decode = std::move(photoDecode);
    std::error_code ec;
    // Handled before resetMediaSession, so a photo that does not decode leaves the current item on
    // screen.
    if (!decode->picture) {
        fs::remove_all(decode->folder, ec);
        SessionLog::write("WARN", "browser_photo", "result=decode_failed");
        browserBridge.answerLater(decode->replyTicket, "Could not decode the browser image.");
        return;
    }
    resetMediaSession();
    discTitleMenu.hide();
    if (discPreviewTexture) setDiscPreviewBackground(renderer, nullptr);
    discPageTexture = discPageDepthTexture = nullptr;
    chosenDiscTitle = -1;
    titleListRequested = false;
    movieResume = MovieResume{};

    scanMediaFolder({decode->file.string()});
    // Without a valid index there is no entry to take the picture, so it is still owned here and
    // must be destroyed. Once it is stored in preloadedSurface below, this function no longer
    // frees it.
    if (currentIndex < 0 || currentIndex >= static_cast<int>(mediaList.size())) {
        SDL_DestroySurface(decode->picture);
        browserBridge.answerLater(decode->replyTicket, "Could not display the browser image.");
        return;
    }
    mediaList[currentIndex].preloadedSurface = decode->picture;
    setSwapEyes(decode->swap);
    set3DEnabled(true);
    const int result = loadCurrentItem();
    update3DToggleControl();
    refreshControls();
    if (result != 0) {
        SessionLog::write("WARN", "browser_photo", "result=display_failed");
        browserBridge.answerLater(decode->replyTicket, "Could not display the browser image.");
        return;
    }
    lastBrowserPhoto = decode->file;
    SessionLog::write("INFO", "browser_photo", "result=shown");
    // An empty text reports success. The window is raised only on this path.
    browserBridge.answerLater(decode->replyTicket, "");
    raiseMainWindow();
}

// Blocks until the worker ends, since a decode cannot be interrupted. The picture never reached
// the media list, so it is destroyed here.
void cancelBrowserPhoto()
{
    if (!photoDecode) return;
    photoDecode->worker.join();
    if (photoDecode->picture) SDL_DestroySurface(photoDecode->picture);
    browserBridge.answerLater(photoDecode->replyTicket, "Could not display the browser image.");
    photoDecode.reset();
}

#pragma once
// The disc title menu: scans a Blu-ray or DVD for its titles and either
// hands the title to play over by itself or lets the user choose one.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_surface.h>

#include "disc/disc_title_page_layout.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Renderer;
typedef struct TTF_Font TTF_Font;

struct DiscTitleInfo;

// What the last page shown drew: its rows and how many of their preview
// probes had ended (with or without a picture).
struct DiscPageProgress {
    int rows = 0;
    int previewsDone = 0;
};

// The menu lists a disc's titles from a scan on a thread of its own (see
// disc_title_scan.h). A scan with the automatic choice hands its title over
// as soon as it is done; otherwise the user chooses. Everything here runs on
// the main thread.
//
// A disc that hangs cannot be interrupted while it opens, so scans are kept
// few: a new open on the same disc while its scan has published nothing yet
// goes on with that scan, and a scan of another disc starts only while at most
// one cancelled scan is still running (it waits for its turn otherwise).
class DiscTitleMenu {
public:
    DiscTitleMenu();
    ~DiscTitleMenu();
    DiscTitleMenu(const DiscTitleMenu&) = delete;
    DiscTitleMenu& operator=(const DiscTitleMenu&) = delete;

    void open(const std::filesystem::path& path, bool autoChoose);
    void hide();
    bool isOpen() const;
    // A page has been rendered.
    bool isReady() const;
    // More titles than fit on one page are shown.
    bool hasMultiplePages() const;
    // The description of the title under the pointer; empty while none is.
    std::string hoveredTitleText() const;
    // Moves `delta` pages on, wrapping round, and selects the page's first title.
    void changePage(int delta);
    void chooseTitle(int index);
    // The title chosen (by the user or chooseTitle) and not yet handed over.
    std::optional<int> pendingChoice() const;
    // The rows and ended probes of the page shown; zeros while none is.
    DiscPageProgress drawnProgress() const;
    std::optional<int> takeChosenTitle();
    std::string takeError();
    // Keys, the wheel and the pointer while a page is shown; true when the
    // menu took the event. Pointer positions are in `window`'s coordinates.
    bool handleEvent(const SDL_Event& event, SDL_Window* window);
    // Draws the page again when it changed (the scan published, the pointer,
    // the selection or the page moved, the window or the background style
    // changed) and uploads it and its depth map. A null font draws nothing.
    void renderPage(Renderer& renderer, TTF_Font* font);
    SDL_GPUTexture* pageTexture() const;
    SDL_GPUTexture* depthTexture() const;
    std::shared_ptr<SDL_Surface> mainFeaturePreview() const;
    // At quit: cancels every scan, joins those that end within half a
    // second and lets the others go (scansLetGo), releases the page textures
    // and the font.
    void shutdown(Renderer& renderer);

    // Puts a page surface into a texture slot; 0 on success. The renderer's
    // upload with mipmaps unless replaced (tests look at the surfaces).
    using PageUpload = std::function<int(Renderer&, SDL_Surface*, SDL_GPUTexture**, const char*)>;
    void setPageUpload(PageUpload upload);
    // The CJK fonts tried for the page's text, in order (the system's own
    // unless replaced before the first page).
    void setFallbackFontFiles(std::vector<std::string> files);
    // The cells of the last page drawn, in page order, and its position of
    // the selection and the hovered cell (-1 none).
    std::vector<DiscPageRect> pageCells() const;
    int selectedPosition() const;
    int hoveredCell() const;
    int currentPage() const;

    // The current scan's rows and disc name as last published, its
    // publication count, and whether its thread has ended.
    std::vector<DiscTitleInfo> titles() const;
    std::string discName() const;
    int scanVersion() const;
    bool scanDone() const;
    // Scan threads started and not yet joined (finished or not).
    int scanThreads() const;
    // Cancels every scan and joins the threads that end within `wait`; the
    // others are let go (they own what they use and end on their own).
    void stopScans(std::chrono::milliseconds wait);
    // The scan threads stopScans has let go, still running when it returned.
    int scansLetGo() const;

    struct State;

private:
    // Joins finished scans and starts a waiting one when its turn has come.
    void serviceScans();
    std::unique_ptr<State> state_;
};

extern DiscTitleMenu discTitleMenu;

// Per-frame and shut-down hooks of the disc and dialog code; nothing to do on Linux.
void platformIterate();
void platformQuit();

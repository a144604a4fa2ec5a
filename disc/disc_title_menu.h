#pragma once
// The disc title menu: scans a Blu-ray or DVD for its titles and either
// hands the title to play over by itself or lets the user choose one.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_surface.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct Renderer;
typedef struct TTF_Font TTF_Font;

struct DiscTitleInfo;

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
    bool hasMultiplePages() const { return false; }
    // The description of the title under the pointer; empty while none is.
    std::string hoveredTitleText() const { return {}; }
    void changePage(int delta);
    void chooseTitle(int index);
    std::optional<int> takeChosenTitle();
    std::string takeError();
    bool handleEvent(const SDL_Event& event, SDL_Window* window);
    void renderPage(Renderer& renderer, TTF_Font* font);
    SDL_GPUTexture* pageTexture() const { return nullptr; }
    SDL_GPUTexture* depthTexture() const { return nullptr; }
    std::shared_ptr<SDL_Surface> mainFeaturePreview() const;
    void shutdown(Renderer& renderer);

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

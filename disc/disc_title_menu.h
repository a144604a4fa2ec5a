#pragma once
// The disc title menu: scans a Blu-ray or DVD for its titles and shows them
// as pages to choose from. Disc reading is not built yet: the menu never
// opens, so it is never ready, never has a choice and never reports an error.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_surface.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct Renderer;
typedef struct TTF_Font TTF_Font;

class DiscTitleMenu {
public:
    void open(const std::filesystem::path& path, bool autoChoose);
    void hide();
    bool isOpen() const { return open_; }
    bool isReady() const { return false; }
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
    std::shared_ptr<SDL_Surface> mainFeaturePreview() const { return {}; }
    void shutdown(Renderer& renderer);

private:
    bool open_ = false;
    std::string error_;
};

extern DiscTitleMenu discTitleMenu;

// Per-frame and shut-down hooks of the disc and dialog code; nothing to do on Linux.
void platformIterate();
void platformQuit();

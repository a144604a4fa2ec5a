#include "disc/disc_title_menu.h"

// Without disc reading an opened scan fails at once: the error is reported
// once and the menu closes again.
void DiscTitleMenu::open(const std::filesystem::path& path, bool)
{
    open_ = false;
    error_ = "Disc reading is not available in this build: " + path.string();
}

void DiscTitleMenu::hide()
{
    open_ = false;
}

void DiscTitleMenu::changePage(int) {}
void DiscTitleMenu::chooseTitle(int) {}

std::optional<int> DiscTitleMenu::takeChosenTitle()
{
    return std::nullopt;
}

std::string DiscTitleMenu::takeError()
{
    std::string e = std::move(error_);
    error_.clear();
    return e;
}

bool DiscTitleMenu::handleEvent(const SDL_Event&, SDL_Window*)
{
    return false;
}

void DiscTitleMenu::renderPage(Renderer&, TTF_Font*) {}
void DiscTitleMenu::shutdown(Renderer&)
{
    open_ = false;
}

void platformIterate() {}
void platformQuit() {}

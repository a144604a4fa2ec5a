/*
 * Opens and closes the four interface fonts from one table and offers locked open and close calls
 * for other fonts. Every open and close here holds the same mutex, so font lifetimes do not
 * overlap across threads.
 */
#include "ui/ui_fonts.h"

#include "render/install_paths.h"
#include "render/renderer.h"
#include "ui/theme.h"

#include <SDL3/SDL_log.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <string>

namespace {

struct FontSlot {
    TTF_Font** handle;
    const char* file;
    float (*pointSize)(int sizeClass);
    const char* failure;
};

float helpSize(int c) { return UiTheme::helpFontSize(c); }
float infoSize(int c) { return UiTheme::infoFontSize(c); }
float subtitleSize(int c) { return UiTheme::helpFontSize(c) * 1.15f; }
float menuSize(int c) { return UiTheme::menuFontSize(c); }

// menuFontPath reads index 3, so the menu font must stay fourth.
const FontSlot fontSlots[] = {
    {&helpFont, "Lato.ttf", helpSize, "Could Not Load Help Font: %s"},
    {&infoFont, "Lato.ttf", infoSize, "Could Not Load Info Font: %s"},
    {&subtitleFont, "NotoSans.ttf", subtitleSize, "Could Not Load Subtitle Font: %s"},
    {&menuFont, "Lato.ttf", menuSize, "Could Not Load Menu Font: %s"},
};

}  // namespace

int loadUiFonts(const Renderer& r)
{
    const int sizeClass = uiSizeClass();
    // A scale that is not positive counts as 1, keeping the point size usable.
    const float scale = r.displayScale > 0 ? r.displayScale : 1.0f;
    std::lock_guard<std::mutex> lock(uiFontLifetimeMutex());
    for (const FontSlot& slot : fontSlots) {
        if (*slot.handle) {
            TTF_CloseFont(*slot.handle);
            *slot.handle = nullptr;
        }
        const std::string path = assetPath(slot.file).string();
        *slot.handle = TTF_OpenFont(path.c_str(), slot.pointSize(sizeClass) * scale);
        if (!*slot.handle) {
            SDL_Log(slot.failure, path.c_str());
            // The failed slot is left null, while slots after it keep the handles they had before
            // the call.
            return -1;
        }
        TTF_SetFontStyle(*slot.handle, TTF_STYLE_NORMAL);
    }
    return 0;
}

void closeUiFonts()
{
    std::lock_guard<std::mutex> lock(uiFontLifetimeMutex());
    for (const FontSlot& slot : fontSlots) {
        if (*slot.handle) TTF_CloseFont(*slot.handle);
        *slot.handle = nullptr;
    }
}

std::string menuFontPath()
{
    return assetPath(fontSlots[3].file).string();
}

// The mutex is created on first use and is not recursive: calling openFontLocked or
// closeFontLocked while holding it would deadlock.
std::mutex& uiFontLifetimeMutex()
{
    static std::mutex lock;
    return lock;
}

TTF_Font* openFontLocked(const std::string& path, float pointSize)
{
    std::lock_guard<std::mutex> lock(uiFontLifetimeMutex());
    return TTF_OpenFont(path.c_str(), pointSize);
}

void closeFontLocked(TTF_Font* font)
{
    // Null returns before the lock is taken.
    if (!font) return;
    std::lock_guard<std::mutex> lock(uiFontLifetimeMutex());
    TTF_CloseFont(font);
}

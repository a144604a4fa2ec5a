/*
 * Opens and closes the interface fonts held in shared handles, with one mutex around each SDL_ttf
 * open and close here. Loading pairs the font list with the handle table by index, so both must
 * keep the same order. Fonts opened by path use the same mutex.
 */
#include "render/ui_fonts.h"

#include "layout/theme.h"
#include "layout/ui_font_list.h"
#include "render/install_paths.h"
#include "render/renderer.h"

#include <SDL3/SDL_log.h>
#include <SDL3_ttf/SDL_ttf.h>

#include <string>

namespace {

// The open handle of each font of the list, in its order.
TTF_Font** const fontHandles[UiFontCount] = {&helpFont, &infoFont, &subtitleFont, &menuFont};

}  // namespace

int loadUiFonts(const Renderer& r)
{
    const int sizeClass = uiSizeClass();
    // A display scale of zero or below counts as 1; at scale 2 a 16 point font opens at 32.
    const float scale = r.displayScale > 0 ? r.displayScale : 1.0f;
    std::lock_guard<std::mutex> lock(uiFontLifetimeMutex());
    for (int i = 0; i < UiFontCount; ++i) {
        const UiFontSpec& spec = uiFontList()[i];
        TTF_Font*& handle = *fontHandles[i];
        if (handle) {
            TTF_CloseFont(handle);
            handle = nullptr;
        }
        const std::string path = assetPath(spec.file).string();
        handle = TTF_OpenFont(path.c_str(), spec.pointSize(sizeClass) * scale);
        // Stops at the first failure: this handle stays null, earlier fonts are already reloaded
        // and later ones keep their previous handles.
        if (!handle) {
            SDL_Log(spec.failure, path.c_str());
            return -1;
        }
        TTF_SetFontStyle(handle, TTF_STYLE_NORMAL);
    }
    return 0;
}

void closeUiFonts()
{
    std::lock_guard<std::mutex> lock(uiFontLifetimeMutex());
    for (TTF_Font** handle : fontHandles) {
        if (*handle) TTF_CloseFont(*handle);
        *handle = nullptr;
    }
}

std::string menuFontPath()
{
    return assetPath(uiFontList()[UiFontMenu].file).string();
}

std::mutex& uiFontLifetimeMutex()
{
    // Not recursive, so code holding it must not call the locked helpers below.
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
    if (!font) return;
    std::lock_guard<std::mutex> lock(uiFontLifetimeMutex());
    TTF_CloseFont(font);
}

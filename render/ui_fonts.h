#pragma once
#include <mutex>
#include <string>

struct Renderer;
typedef struct TTF_Font TTF_Font;
// (Re)opens helpFont, infoFont, subtitleFont and menuFont at the sizes of the
// current size class and display scale. 0 when all four are open, -1 after
// the first failure.
int loadUiFonts(const Renderer& renderer);
void closeUiFonts();
// The file the menu font is opened from (a worker opens its own font from it).
std::string menuFontPath();
// FreeType's faces of one library are opened and closed one at a time: every
// TTF_OpenFont and TTF_CloseFont, on any thread, holds this lock.
std::mutex& uiFontLifetimeMutex();
// Opens or closes a font of the caller's own under that lock; a worker that
// renders text uses these, as the menu's atlas worker may open its font at
// the same time.
TTF_Font* openFontLocked(const std::string& path, float pointSize);
void closeFontLocked(TTF_Font* font);

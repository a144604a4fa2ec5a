#pragma once
// The interface's four fonts: the file each is opened from, its point size per
// size class (before the display scale) and the message logged when it cannot
// be opened. render/ui_fonts.cpp opens them.

// Positions in uiFontList().
enum UiFontSlot : int { UiFontHelp = 0, UiFontInfo = 1, UiFontSubtitle = 2, UiFontMenu = 3, UiFontCount = 4 };

struct UiFontSpec {
    const char* file;  // in the assets folder
    float (*pointSize)(int sizeClass);
    const char* failure;  // SDL_Log format with the path as its one argument
};

// The UiFontCount fonts in UiFontSlot order.
const UiFontSpec* uiFontList();

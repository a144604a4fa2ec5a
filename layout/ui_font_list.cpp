/*
 * Supplies a constant table indexed by UiFontSlot, so its rows must keep the enum's order; sizes
 * are functions so that each lookup uses the size class passed in.
 */
#include "layout/ui_font_list.h"

#include "layout/theme.h"

namespace {

float helpSize(int c) { return UiTheme::helpFontSize(c); }
float infoSize(int c) { return UiTheme::infoFontSize(c); }
// Follows the help size, 15% larger.
float subtitleSize(int c) { return UiTheme::helpFontSize(c) * 1.15f; }
float menuSize(int c) { return UiTheme::menuFontSize(c); }

const UiFontSpec fontList[UiFontCount] = {
    {"Lato.ttf", helpSize, "Could Not Load Help Font: %s"},
    {"Lato.ttf", infoSize, "Could Not Load Info Font: %s"},
    {"NotoSans.ttf", subtitleSize, "Could Not Load Subtitle Font: %s"},
    {"Lato.ttf", menuSize, "Could Not Load Menu Font: %s"},
};

}  // namespace

const UiFontSpec* uiFontList()
{
    return fontList;
}

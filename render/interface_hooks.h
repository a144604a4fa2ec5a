#pragma once
// What the renderer's start-up and shutdown ask of the options menu, which the
// interface above the renderer owns (ui/options_menu.cpp). ui/menu_hooks.cpp
// defines these initialised to the menu's own functions, so every program and
// test that links the library gets them without set-up; one left empty is
// skipped. Main thread only.

#include <functional>

struct Renderer;

// Once the fonts are open: empties the menu's text atlas, asks for the atlas
// of the menu's texts and lays the menu out for the window.
extern std::function<void(Renderer&)> startOptionsMenuHook;
// Lays the menu out again for the window and the output mode (after the
// start picture is shown).
extern std::function<void(Renderer&)> layoutOptionsMenuHook;
// Stops the menu's atlas worker and closes its font; before the fonts close.
extern std::function<void()> finishOptionsMenuHook;

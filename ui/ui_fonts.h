#pragma once
struct Renderer;
// (Re)opens helpFont, infoFont, subtitleFont and menuFont at the sizes of the
// current size class and display scale. 0 when all four are open, -1 after
// the first failure.
int loadUiFonts(const Renderer& renderer);
void closeUiFonts();

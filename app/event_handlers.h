#pragma once
// The pieces of the event dispatch, one file per kind of event;
// appEvent in event_dispatch.cpp decides in its order of precedence which of
// them an event reaches. Main thread only.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_init.h>

// Busy mode: a model download runs (or, once it exists, the GPU-pack install
// thread); only the fullscreen keys and controls 8, 12, 13 and 15 respond.
bool busyModeActive();

// Seconds since SDL started, the clock of every time in the dispatch.
double dispatchNow();
// The event's pointer position times windowPixelRatio, into Renderer::mousePosition.
void takeMousePosition(float x, float y);
// The idle timer that hides the controls: lastMouseMotionTime := now.
void touchIdleTimer();
// Ends a slider, seek-bar or pan drag without committing it, when one runs.
void cancelDragInProgress();
// 2 while SBS Full is selected in fullscreen (the interface is drawn in both
// halves at half width), else 1.
float sbsInterfaceFactor();

// The main-dispatch key table (key_dispatch.cpp). SDL_APP_SUCCESS when Escape
// ends the program.
SDL_AppResult handleKeyDown(const SDL_KeyboardEvent& key);
void handleKeyUp();

// Mouse and drops (pointer_dispatch.cpp).
void handleLeftPress(const SDL_MouseButtonEvent& button);
void handleLeftRelease(const SDL_MouseButtonEvent& button);
void handleRightPress(const SDL_MouseButtonEvent& button);
void handleOtherButtonPress(const SDL_MouseButtonEvent& button);
void handleMotion(const SDL_MouseMotionEvent& motion);
void handleWheel(const SDL_MouseWheelEvent& wheel);
void handleDropFile(const SDL_DropEvent& drop);

// Window and display events (window_events.cpp).
void handleWindowEvent(const SDL_WindowEvent& window);
void handleDisplayEvent(const SDL_DisplayEvent& display);
// Maximises (true) or restores (false) the main window and brings the view
// back to its unzoomed, centred state ("Restoring the window").
void setWindowMaximized(bool maximize);

/*
 * Sends each box and address through one replaceable table of functions, which starts out as
 * SDL's. The public functions only forward to that table, while the SDL versions turn requests
 * into SDL's structures and report failure as false.
 */
#include "ui/message_boxes.h"

#include "render/renderer.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_misc.h>

namespace {

SDL_MessageBoxFlags sdlBoxFlags(MessageBoxKind kind)
{
    return kind == MessageBoxKind::Error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
}

bool sdlShowMessageBox(const MessageBoxRequest& request, int& buttonId)
{
    std::vector<SDL_MessageBoxButtonData> buttons;
    buttons.reserve(request.buttons.size());
    for (const MessageBoxButton& b : request.buttons) {
        SDL_MessageBoxButtonFlags flags = 0;
        if (b.returnKeyDefault) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (b.escapeKeyDefault) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        // SDL gets bare pointers into the request's strings and this vector; both outlive the call
        // below, which returns once the box has closed.
        buttons.push_back({flags, b.id, b.text.c_str()});
    }
    SDL_MessageBoxData data{};
    data.flags = sdlBoxFlags(request.kind);
    data.window = renderer.window;
    data.title = request.title.c_str();
    data.message = request.text.c_str();
    data.numbuttons = static_cast<int>(buttons.size());
    data.buttons = buttons.data();
    if (SDL_ShowMessageBox(&data, &buttonId)) return true;
    SDL_Log("Could not show the \"%s\" box: %s", request.title.c_str(), SDL_GetError());
    return false;
}

bool sdlShowSimpleMessageBox(MessageBoxKind kind, const std::string& title, const std::string& text)
{
    if (SDL_ShowSimpleMessageBox(sdlBoxFlags(kind), title.c_str(), text.c_str(), renderer.window)) return true;
    SDL_Log("Could not show the \"%s\" box: %s", title.c_str(), SDL_GetError());
    return false;
}

bool sdlOpenUrl(const std::string& url, std::string& error)
{
    if (SDL_OpenURL(url.c_str())) return true;
    // Copied into the caller's string at once, since a later SDL call may replace SDL's error
    // text.
    error = SDL_GetError();
    return false;
}

MessageBoxFunctions& activeFunctions()
{
    // Built on first use, so the table is ready whichever caller comes first, and a replacement
    // stays until the next one.
    static MessageBoxFunctions functions = sdlMessageBoxFunctions();
    return functions;
}

}  // namespace

MessageBoxFunctions sdlMessageBoxFunctions()
{
    return {sdlShowMessageBox, sdlShowSimpleMessageBox, sdlOpenUrl};
}

void setMessageBoxFunctions(MessageBoxFunctions functions)
{
    const MessageBoxFunctions sdl = sdlMessageBoxFunctions();
    // Filling the gaps lets the callers below skip a check, as calling an empty std::function
    // throws. A table with only openUrl set keeps that one and gets SDL's two box functions.
    if (!functions.showMessageBox) functions.showMessageBox = sdl.showMessageBox;
    if (!functions.showSimpleMessageBox) functions.showSimpleMessageBox = sdl.showSimpleMessageBox;
    if (!functions.openUrl) functions.openUrl = sdl.openUrl;
    activeFunctions() = std::move(functions);
}

bool askMessageBox(const MessageBoxRequest& request, int& buttonId)
{
    return activeFunctions().showMessageBox(request, buttonId);
}

void showMessageBoxText(MessageBoxKind kind, const std::string& title, const std::string& text)
{
    // The result is dropped, so a caller does not learn that the box failed to show; SDL's version
    // logs it.
    activeFunctions().showSimpleMessageBox(kind, title, text);
}

bool openUrlWithDesktop(const std::string& url, std::string& error)
{
    return activeFunctions().openUrl(url, error);
}

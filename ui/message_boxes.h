#pragma once
// Modal message boxes and opening an address with the desktop, behind one
// table of functions. The program uses SDL's boxes with the main window as
// their parent and SDL_OpenURL; a test puts its own table in place to see
// the boxes and to answer them.
//
// Main thread only.

#include <functional>
#include <string>
#include <vector>

enum class MessageBoxKind { Information, Error };

struct MessageBoxButton {
    int id = 0;
    std::string text;
    bool returnKeyDefault = false;
    bool escapeKeyDefault = false;
};

struct MessageBoxRequest {
    MessageBoxKind kind = MessageBoxKind::Information;
    std::string title;
    std::string text;
    std::vector<MessageBoxButton> buttons;  // in the order shown
};

struct MessageBoxFunctions {
    // Shows a box with buttons and waits until it closes. False when the box
    // could not be shown; otherwise true with the id of the chosen button.
    std::function<bool(const MessageBoxRequest& request, int& buttonId)> showMessageBox;
    // Shows a box with only a button to close it.
    std::function<bool(MessageBoxKind kind, const std::string& title, const std::string& text)> showSimpleMessageBox;
    // Opens an address in the desktop's handler; false with the reason in `error`.
    std::function<bool(const std::string& url, std::string& error)> openUrl;
};

// The table that calls SDL.
MessageBoxFunctions sdlMessageBoxFunctions();
// Replaces the table in use; a function left empty is SDL's, so a
// default-constructed table puts SDL's back.
void setMessageBoxFunctions(MessageBoxFunctions functions);

// A box with buttons. A box that cannot be shown counts as declined: the
// result is then false, as if no button had been chosen.
bool askMessageBox(const MessageBoxRequest& request, int& buttonId);
void showMessageBoxText(MessageBoxKind kind, const std::string& title, const std::string& text);
bool openUrlWithDesktop(const std::string& url, std::string& error);

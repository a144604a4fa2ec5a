#pragma once
// Stands in for the message boxes and the desktop's address handler while it
// lives: writes down every box and every address, answers each box with
// buttons queued by the test (a box with no answer queued cannot be shown),
// and opens addresses with a result the test chooses.

#include "ui/message_boxes.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct ShownBox {
    MessageBoxKind kind = MessageBoxKind::Information;
    std::string title;
    std::string text;
    std::vector<MessageBoxButton> buttons;  // empty for a box with only a close button
};

class MessageBoxRecorder {
public:
    std::vector<ShownBox> boxes;
    std::deque<int> answers;  // button ids, taken one per box with buttons
    std::vector<std::string> urls;
    bool urlOpens = true;
    std::string urlError = "No handler for this address";
    // Runs while a box is open, before it is answered.
    std::function<void(const ShownBox&)> whileOpen;

    MessageBoxRecorder()
    {
        MessageBoxFunctions f;
        f.showMessageBox = [this](const MessageBoxRequest& r, int& button) {
            record({r.kind, r.title, r.text, r.buttons});
            if (answers.empty()) return false;
            button = answers.front();
            answers.pop_front();
            return true;
        };
        f.showSimpleMessageBox = [this](MessageBoxKind kind, const std::string& title, const std::string& text) {
            record({kind, title, text, {}});
            return true;
        };
        f.openUrl = [this](const std::string& url, std::string& error) {
            urls.push_back(url);
            if (!urlOpens) error = urlError;
            return urlOpens;
        };
        setMessageBoxFunctions(std::move(f));
    }
    ~MessageBoxRecorder() { setMessageBoxFunctions({}); }
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    std::vector<std::string> titles() const
    {
        std::vector<std::string> t;
        for (const ShownBox& b : boxes) t.push_back(b.title);
        return t;
    }

private:
    void record(ShownBox box)
    {
        boxes.push_back(box);
        if (whileOpen) whileOpen(box);
    }
};

// Buttons compare by all their fields.
inline bool operator==(const MessageBoxButton& a, const MessageBoxButton& b)
{
    return a.id == b.id && a.text == b.text && a.returnKeyDefault == b.returnKeyDefault &&
           a.escapeKeyDefault == b.escapeKeyDefault;
}

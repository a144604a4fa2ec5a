/*
 * Sorts an SDL dialog callback's file list into failed, cancelled or chosen, and builds the
 * one-line log text for a failure.
 */
#include "app/dialog_answer.h"

#include <fmt/format.h>

#include <algorithm>

const char* const noFileDialogMessage = "No File Dialog Available: Drag & Drop Files or Name Them on the Command Line";

DialogAnswer dialogAnswer(const char* const* filelist)
{
    if (!filelist) return DialogAnswer::Failed;
    // The null list must be ruled out first, because this reads its first entry.
    if (!filelist[0] || filelist[0][0] == '\0') return DialogAnswer::Cancelled;
    return DialogAnswer::Chosen;
}

std::string dialogFailureDetail(const char* dialog, const char* reason)
{
    // A null or empty reason becomes "unknown", so the field is not left blank.
    std::string text = reason && *reason ? reason : "unknown";
    std::replace(text.begin(), text.end(), '"', '\'');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return fmt::format("dialog={} reason=\"{}\"", dialog, text);
}

// What a file or folder dialog answered, told from the list SDL hands its
// callback, and the event-log detail of a dialog that could not be shown.
#include "app/dialog_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Pins how the null-terminated list from a file dialog is read: no list at all is a failure, a
// list without a first name or with an empty one is a cancel, and anything else is a choice. The
// second test covers the text logged for a failure.
TEST(DialogAnswer, TellsAFailureFromACancelAndAChoice)
{
    const char* none[] = {nullptr};
    const char* emptyName[] = {"", nullptr};
    const char* one[] = {"/pictures/a.png", nullptr};
    const char* two[] = {"/pictures/a.png", "/videos/b.mkv", nullptr};
    struct Case {
        const char* name;
        const char* const* list;
        DialogAnswer answer;
    };
    for (const Case& c : std::vector<Case>{{"no list", nullptr, DialogAnswer::Failed},
                                           {"empty list", none, DialogAnswer::Cancelled},
                                           {"empty name", emptyName, DialogAnswer::Cancelled},
                                           {"one file", one, DialogAnswer::Chosen},
                                           {"two files", two, DialogAnswer::Chosen}}) {
        EXPECT_EQ(dialogAnswer(c.list), c.answer) << c.name;
    }
}

TEST(DialogAnswer, TheFailureDetailKeepsSdlsReasonInOneField)
{
    EXPECT_EQ(dialogFailureDetail("open_file", "File dialog driver unsupported"),
              "dialog=open_file reason=\"File dialog driver unsupported\"");
    // Double quotes turn into single ones and the line break into a space, so the reason cannot
    // end its quoted field early or split the log line.
    EXPECT_EQ(dialogFailureDetail("open_folder", "says \"no\"\nthen more"),
              "dialog=open_folder reason=\"says 'no' then more\"");
    EXPECT_EQ(dialogFailureDetail("open_file", ""), "dialog=open_file reason=\"unknown\"");
    // A null reason is accepted and reads the same as an empty one.
    EXPECT_EQ(dialogFailureDetail("open_file", nullptr), "dialog=open_file reason=\"unknown\"");
}

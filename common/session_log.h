#pragma once
// The session log: "error_log.txt" in the data folder, one line per
// noteworthy event, "<ms>ms <LEVEL> <event>[ <details>]". Any thread may write
// at any time, also before the log is opened (such records are dropped) and
// from static initialisers of any translation unit.

#include <filesystem>
#include <string>
#include <string_view>

struct SessionLog {
    // Creates the folder if needed, trims an oversized log to its last 1 MiB
    // of whole lines, opens "error_log.txt" there for appending and writes the
    // session header. Failures leave the log unopened, silently.
    static void open(const std::filesystem::path& folder);

    // Appends one record (level "INFO", "WARN" or "ERROR"; details may be
    // empty), timed in milliseconds since process start, and flushes it.
    // Never throws and never reports I/O errors.
    static void write(std::string_view level, std::string_view event, std::string_view details);

    // For tests only: closes the log and returns it to its unopened state, so
    // that another folder can be opened in the same process.
    static void resetForTesting();
};

// Appends text to out with every byte outside 0x20..0x7E (control bytes,
// 0x7F and each byte of a multi-byte UTF-8 character) replaced by '?'.
void appendSanitized(std::string& out, std::string_view text);

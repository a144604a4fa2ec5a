#pragma once
// Reading the program's session log ("<ms>ms <LEVEL> <event>[ <details>]"
// per line, after a header) from outside the program.

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {

struct SessionRecord {
    double ms = 0;
    std::string level;
    std::string text;  // the event and its details

    std::string event() const { return text.substr(0, text.find(' ')); }
};

// The records of the log in order; header and blank lines are left out.
inline std::vector<SessionRecord> sessionRecords(const std::string& log)
{
    std::vector<SessionRecord> records;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const size_t levelAt = line.find(' ');
        if (levelAt == std::string::npos || levelAt < 3 || line.compare(levelAt - 2, 2, "ms") != 0) continue;
        const size_t textAt = line.find(' ', levelAt + 1);
        if (textAt == std::string::npos) continue;
        SessionRecord r;
        try {
            r.ms = std::stod(line.substr(0, levelAt - 2));
        } catch (...) {
            continue;
        }
        r.level = line.substr(levelAt + 1, textAt - levelAt - 1);
        r.text = line.substr(textAt + 1);
        records.push_back(std::move(r));
    }
    return records;
}

// A number of a record's "key=value" details.
inline std::optional<double> detail(const std::string& text, const std::string& key)
{
    const size_t at = text.find(" " + key + "=");
    if (at == std::string::npos) return std::nullopt;
    try {
        return std::stod(text.substr(at + key.size() + 2));
    } catch (...) {
        return std::nullopt;
    }
}

// The first and the last record of an event, if any.
inline std::optional<SessionRecord> firstRecord(const std::string& log, const std::string& event)
{
    for (const SessionRecord& r : sessionRecords(log)) {
        if (r.event() == event) return r;
    }
    return std::nullopt;
}

inline std::optional<SessionRecord> lastRecord(const std::string& log, const std::string& event)
{
    std::optional<SessionRecord> found;
    for (const SessionRecord& r : sessionRecords(log)) {
        if (r.event() == event) found = r;
    }
    return found;
}

// How many records start with `record` as whole words: an event, or an
// event and its first details ("media_list_ready count=3" is not counted
// for a record "count=30", nor "image_decode_end" for "image_decode").
inline int countRecords(const std::string& log, const std::string& record)
{
    int count = 0;
    for (const SessionRecord& r : sessionRecords(log)) {
        const bool starts = r.text.compare(0, record.size(), record) == 0;
        if (starts && (r.text.size() == record.size() || r.text[record.size()] == ' ')) ++count;
    }
    return count;
}

// The media times of the seek records, in order.
inline std::vector<double> seekShownTimes(const std::string& log)
{
    std::vector<double> times;
    for (const SessionRecord& r : sessionRecords(log)) {
        if (r.event() != "seek_shown") continue;
        const size_t at = r.text.find("media_time=");
        if (at != std::string::npos) times.push_back(std::stod(r.text.substr(at + 11)));
    }
    return times;
}

// True when the log's events hold `wanted` in this order (others may come between).
inline bool eventsInOrder(const std::string& log, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const SessionRecord& r : sessionRecords(log)) {
        if (at < wanted.size() && r.event() == wanted[at]) ++at;
    }
    return at == wanted.size();
}

}  // namespace e2e

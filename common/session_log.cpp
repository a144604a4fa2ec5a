#include "common/session_log.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

constexpr std::uintmax_t trimThreshold = 2u * 1024 * 1024;  // larger files are trimmed
constexpr std::size_t keptTail = 1024 * 1024;               // to at most this many bytes
constexpr std::string_view sessionHeader = "\n=== Stelvano session ===\n";

struct SessionLogState {
    std::mutex mutex;
    std::ofstream stream;  // unopened until SessionLog::open
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Built on first use, which is at the latest the static initialisation of this
// file (see sessionLogStarted below), earlier when another unit's initialiser
// writes first. Never destroyed, so that writers running during exit find a
// valid mutex; the file itself is closed at exit by sessionLogStarted.
SessionLogState& sessionLogState()
{
    static SessionLogState* const state = new SessionLogState;
    return *state;
}

// Takes the start time during static initialisation whatever the order of
// the units, and closes the file when the static objects are destroyed.
struct SessionLogLifetime {
    SessionLogLifetime() { sessionLogState(); }
    ~SessionLogLifetime()
    {
        SessionLogState& state = sessionLogState();
        const std::lock_guard lock(state.mutex);
        state.stream.close();
        state.stream.setstate(std::ios::failbit);  // later records are skipped
    }
    SessionLogLifetime(const SessionLogLifetime&) = delete;
    SessionLogLifetime& operator=(const SessionLogLifetime&) = delete;
};

const SessionLogLifetime sessionLogStarted;

// Cuts the log to its last 1 MiB less the partial first line. Any read
// problem keeps the file as it is.
void trimOversizedLog(const std::filesystem::path& file)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size <= trimThreshold) {
        return;
    }
    std::vector<char> buffer(keptTail);
    std::size_t bytesRead = 0;
    {
        std::ifstream in(file, std::ios::binary);
        in.seekg(-static_cast<std::streamoff>(keptTail), std::ios::end);
        if (!in) {
            return;
        }
        in.read(buffer.data(), static_cast<std::streamsize>(keptTail));
        bytesRead = static_cast<std::size_t>(in.gcount());
    }
    if (bytesRead != keptTail) {
        return;
    }
    std::string_view tail(buffer.data(), bytesRead);
    const std::size_t lineEnd = tail.find('\n');
    if (lineEnd != std::string_view::npos) {
        tail.remove_prefix(lineEnd + 1);
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

}  // namespace

void appendSanitized(std::string& out, std::string_view text)
{
    out.reserve(out.size() + text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        out.push_back(byte >= 0x20 && byte <= 0x7E ? c : '?');
    }
}

void SessionLog::open(const std::filesystem::path& folder)
{
    SessionLogState& state = sessionLogState();
    const std::lock_guard lock(state.mutex);
    try {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            return;
        }
        const std::filesystem::path file = folder / "error_log.txt";
        trimOversizedLog(file);
        // Opening an already open stream would fail and silence the log.
        if (state.stream.is_open()) {
            state.stream.close();
        }
        state.stream.open(file, std::ios::app);
        if (state.stream.good()) {
            state.stream.write(sessionHeader.data(), static_cast<std::streamsize>(sessionHeader.size()));
            state.stream.flush();
        }
    } catch (...) {
        // Only allocation can throw here; the log is best effort.
    }
}

void SessionLog::write(std::string_view level, std::string_view event, std::string_view details)
{
    SessionLogState& state = sessionLogState();
    const std::lock_guard lock(state.mutex);
    if (state.stream.fail()) {  // bad or fail
        return;
    }
    try {
        const auto elapsed = std::chrono::steady_clock::now() - state.start;
        const auto ms = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1000000;
        std::string line = std::to_string(ms);
        line += "ms ";
        appendSanitized(line, level);
        line += ' ';
        appendSanitized(line, event);
        if (!details.empty()) {
            line += ' ';
            appendSanitized(line, details);
        }
        line += '\n';
        state.stream.write(line.data(), static_cast<std::streamsize>(line.size()));
        state.stream.flush();
    } catch (...) {
        // Only allocation can throw here; the record is lost.
    }
}

void SessionLog::resetForTesting()
{
    SessionLogState& state = sessionLogState();
    const std::lock_guard lock(state.mutex);
    state.stream.close();
    state.stream.clear();
}

/*
 * Moves the user's choices between a JSON text and the program's globals. Loading reads a bounded
 * file, parses it into a StoredSettings value without touching any global, and only then applies
 * that value. Saving takes the lock first, reads the file again to settle which AI engine to keep,
 * builds the whole text from the globals and commits it. Options and sliders go through shared key
 * tables in both directions, so a changed title or key affects reading and writing alike. The
 * slider functions at the end turn knob offsets into positions and 3D parameters, both for loading
 * and for callers elsewhere.
 */
#include "app/settings_file.h"

#include "app/app_state.h"
#include "app/settings_transaction.h"
#include "common/session_log.h"
#include "layout/control_placement.h"
#include "layout/controls.h"
#include "layout/option_entries.h"
#include "player/video_player.h"
#include "render/renderer.h"
#include "ui/menu_actions.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <SDL3/SDL_log.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <exception>
#include <memory>

namespace {

constexpr const char* aiEngineKey = "AI Engine";
// Order is priority: the first key present decides, even when its value is unusable. Only the
// first spelling is ever written; the other two are just read.
constexpr std::array<const char*, 3> aiEngineKeys = {"AI Engine", "AI Engine (Restart Required)",
                                                     "AI Inference (Restart Required)"};
constexpr const char* lastThreeDModeKey = "Last 3D Mode";
constexpr const char* displayInfoKey = "Display Info";
constexpr const char* borderlessWindowKey = "Borderless Window";
// Serves as the exclusive upper bound for a stored mode index, and equals the index written when
// the current mode is not in the table.
constexpr int displayModeCount = static_cast<int>(std::size(displayModeTable));
// A value inside displayModeTable, not an index into it.
constexpr int disabledMode = 1;

// Titles that are never written nor read: a per-session override, a value
// derived from the packs on disk, an action entry and the two text lines.
bool isPersistedOption(const std::string& title)
{
    return title != "Force 3D Format" && title != "Installed Runtime Packs" && title != "GPU Support" &&
           title != versionLineTitle && title != makerLineTitle;
}

// The three 3D-panel sliders: settings key and the id of the control in
// controlList whose knob it keeps.
struct SliderKey {
    const char* key;
    int controlId;
};
// The order here is the order in which sliders are written, read and applied.
constexpr std::array<SliderKey, 3> sliderKeys = {{
    {"Separation", IdStrength},
    {"Depth", IdDepth},
    {"Parallax", IdOffset},
}};

// The result points into the constant table, so it stays valid for the whole run; null means the
// key names no slider.
const SliderKey* findSliderKey(std::string_view key)
{
    for (const SliderKey& slider : sliderKeys) {
        if (key == slider.key) return &slider;
    }
    return nullptr;
}

// The control of a slider: the one with its id, else the first control of
// the list (as findControl gives it); null only for an empty list.
UiControl* sliderControl(const SliderKey& slider)
{
    return findControl(controlList, slider.controlId);
}

// The parse buffers: the document's values go into one 64 KiB block (more
// blocks of that size when a file needs them); the parser's own stack is
// separate. Parsing is iterative, so deeply nested input cannot exhaust the
// call stack.
constexpr size_t poolBlockBytes = 64 * 1024;
constexpr unsigned parseFlags = rapidjson::kParseIterativeFlag;

// Member order matters: the document uses the allocator and the allocator uses the block, so they
// are built in this order and destroyed in reverse. Parsed values live only as long as this
// object, so anything kept must be copied out.
struct ParsedDocument {
    std::unique_ptr<char[]> block{new char[poolBlockBytes]};
    rapidjson::MemoryPoolAllocator<> allocator{block.get(), poolBlockBytes, poolBlockBytes};
    rapidjson::Document document{&allocator};

    // Parses exactly text. The parser takes a NUL byte for the end of its
    // input, so a NUL anywhere (never valid in JSON text) is refused first:
    // a file cut short by a NUL must not pass as the part before it.
    bool parse(std::string_view text, size_t* nulAt = nullptr)
    {
        const size_t nul = text.find('\0');
        if (nul != std::string_view::npos) {
            // Written only for a NUL, which lets the caller tell this refusal from a syntax error,
            // where the document holds the details.
            if (nulAt) *nulAt = nul;
            return false;
        }
        // The length is passed because a string_view need not end in a NUL. Without a
        // stop-when-done flag, anything but blanks after the root value is a parse error.
        document.Parse<parseFlags>(text.data(), text.size());
        return !document.HasParseError();
    }
};

// The object must already be known to be a JSON object, since the library's own type assert is
// compiled out. With duplicate names the first one is found. The pointer refers into the document.
const rapidjson::Value* findMember(const rapidjson::Value& object, const char* key)
{
    const auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

// The members that are read, each checked for its type before any access.
void readMembers(const rapidjson::Value& root, const std::vector<OptionEntry>& entries, StoredSettings& out)
{
    auto ignore = [&](const char* key, const char* reason) { out.ignored.push_back({key, reason}); };
    // An absent member leaves the field unset and no record; a present one of another type leaves
    // it unset and adds a record.
    auto readBool = [&](const char* key, std::optional<bool>& field) {
        const rapidjson::Value* v = findMember(root, key);
        if (!v) return;
        if (v->IsBool()) {
            field = v->GetBool();
        } else {
            ignore(key, "wrong_type");
        }
    };
    auto readString = [&](const char* key, std::optional<std::string>& field) {
        const rapidjson::Value* v = findMember(root, key);
        if (!v) return;
        if (!v->IsString()) {
            ignore(key, "wrong_type");
            return;
        }
        std::string text(v->GetString(), v->GetStringLength());
        // A folder name cannot hold a NUL; such a string would name another folder.
        if (text.find('\0') != std::string::npos) {
            ignore(key, "invalid_text");
            return;
        }
        field = std::move(text);
    };

    readBool("hideGettingStarted", out.hideGettingStarted);
    readBool("pulseIconAnimation", out.pulseIconAnimation);

    if (const rapidjson::Value* v = findMember(root, lastThreeDModeKey)) {
        // The file holds an index into displayModeTable, while the field receives the mode found
        // there. Type, then range, then table access: each test makes the next one valid.
        if (!v->IsInt()) {
            ignore(lastThreeDModeKey, "wrong_type");
        } else if (v->GetInt() < 0 || v->GetInt() >= displayModeCount) {
            ignore(lastThreeDModeKey, "out_of_range");
        } else if (displayModeTable[v->GetInt()] != disabledMode) {
            out.lastThreeDMode = displayModeTable[v->GetInt()];
        }
    }

    out.aiEngine = readAiEngineSetting(root);
    // A result of -1 covers both "no key" and "bad value". This second walk finds the key that
    // decided and records why it was refused. With "AI Engine": 5 and "AI Engine (Restart
    // Required)": 1, the 5 is recorded as out_of_range and the 1 is not used.
    if (out.aiEngine < 0) {
        for (const char* key : aiEngineKeys) {
            if (const rapidjson::Value* v = findMember(root, key)) {
                // An integer that gets here has already failed the 0..2 test, so out_of_range is
                // the only reason left for it.
                ignore(key, v->IsInt() ? "out_of_range" : "wrong_type");
                break;
            }
        }
    }

    for (const OptionEntry& entry : entries) {
        // The engine was handled above, where its older key spellings count too; taking it here as
        // well would apply it twice.
        if (!isPersistedOption(entry.title) || entry.title == aiEngineKey) continue;
        const rapidjson::Value* v = findMember(root, entry.title.c_str());
        if (!v) continue;
        if (!v->IsInt()) {
            // The item count of the entry is the limit: with three items, 0 to 2 pass and 3 is
            // refused. The negative test comes before the cast, which would turn -1 into a huge
            // index.
            ignore(entry.title.c_str(), "wrong_type");
        } else if (v->GetInt() < 0 || static_cast<size_t>(v->GetInt()) >= entry.items.size()) {
            ignore(entry.title.c_str(), "out_of_range");
        } else {
            out.options.emplace_back(entry.title, v->GetInt());
        }
    }

    for (const SliderKey& slider : sliderKeys) {
        const rapidjson::Value* v = findMember(root, slider.key);
        if (!v) continue;
        if (v->IsNumber()) {
            // Any JSON number is accepted, integers included: 1 gives 1.0, and 1.7 is pulled back
            // to 1.0 without a record.
            out.sliders.emplace_back(slider.key, std::clamp(v->GetDouble(), 0.0, 1.0));
        } else {
            ignore(slider.key, "wrong_type");
        }
    }

    // These two are on only when they are JSON true: any other value, of any
    // type, turns them off.
    auto readTrueFlag = [&](const char* key, std::optional<bool>& field) {
        // A missing member still leaves the field unset, so the current state stays.
        if (const rapidjson::Value* v = findMember(root, key)) field = v->IsTrue();
    };
    readTrueFlag(displayInfoKey, out.displayInfo);
    readTrueFlag(borderlessWindowKey, out.borderlessWindow);
    readString("modelDirectory", out.modelDirectory);
    readString("runtimeDirectory", out.runtimeDirectory);

    if (const rapidjson::Value* v = findMember(root, "videoVolume")) {
        if (v->IsNumber()) {
            out.videoVolume = std::clamp(v->GetDouble(), 0.0, 1.0);
        } else {
            ignore("videoVolume", "wrong_type");
        }
    }

    if (const rapidjson::Value* v = findMember(root, "losslessDepthmaps")) {
        if (v->IsBool()) {
            out.losslessDepthmaps = v->GetBool();
        } else if (v->IsInt()) {
            // Integers count as switches too: 0 is off, any other integer on. A fraction such as
            // 1.0 is not an integer to the parser and is recorded as wrong_type.
            out.losslessDepthmaps = v->GetInt() != 0;
        } else {
            ignore("losslessDepthmaps", "wrong_type");
        }
    }
}

// Missing is kept apart from the other failures because loading passes over it silently, while the
// rest are logged.
enum class FileRead { Read, Missing, Empty, Unreadable, TooLarge };

// Reads at most settingsFileMaxBytes of a regular file. Opening does not
// block (a FIFO or device put in the file's place is refused, not waited on).
FileRead readBounded(const std::string& path, std::string& text)
{
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    struct stat info{};
    // The check is made on the open descriptor, so it concerns the very file that is read, even if
    // the path is replaced meanwhile.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return FileRead::Unreadable;
    }
    // One byte more than allowed tells an over-size file from one of exactly the limit.
    text.resize(settingsFileMaxBytes + 1);
    size_t got = 0;
    // A read may return fewer bytes than asked for, so it repeats until end of file or a full
    // buffer. An interrupted call is simply retried.
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            close(fd);
            text.clear();
            return FileRead::Unreadable;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    // Cuts off the unused zero bytes of the buffer; left in place, they would make the parser
    // refuse the text for holding a NUL.
    text.resize(got);
    // A file of 65535 bytes passes; one of 65536 or more fills the extra byte and is refused. The
    // text is cleared so that no cut-off part can be used.
    if (got > settingsFileMaxBytes) {
        text.clear();
        return FileRead::TooLarge;
    }
    return got == 0 ? FileRead::Empty : FileRead::Read;
}

void logIgnored(const IgnoredSetting& item)
{
    SessionLog::write("WARN", "settings_value_ignored", fmt::format("key=\"{}\" reason={}", item.key, item.reason));
}

void logDefaults(std::string_view reason)
{
    SessionLog::write("WARN", "settings_read", fmt::format("result=defaults reason=\"{}\"", reason));
}

// Uses find rather than the index operator, so asking for a title without a selection gives 0 and
// does not add an entry.
int selectionOf(const std::string& title)
{
    const auto it = optionSelection.find(title);
    return it == optionSelection.end() ? 0 : it->second;
}

void loadSettingsFile()
{
    std::string text;
    switch (readBounded(settingsPath, text)) {
    case FileRead::Missing: return;
    case FileRead::Empty: logDefaults("empty file"); return;
    case FileRead::Unreadable: logDefaults("not a readable file"); return;
    case FileRead::TooLarge:
        logDefaults(fmt::format("larger than {} bytes", settingsFileMaxBytes));
        return;
    case FileRead::Read: break;
    }
    StoredSettings stored;
    std::string error;
    // Parsing finishes before anything is applied, so text rejected as a whole changes no setting.
    // Single bad members do not stop the rest: they are logged and the others are applied.
    if (!parseSettingsText(text, optionEntries, stored, error)) {
        logDefaults(error);
        return;
    }
    for (const IgnoredSetting& item : stored.ignored) logIgnored(item);
    applyStoredSettings(stored);
}

void saveSettingsFile()
{
    std::string error;
    // Holds the lock until this function returns, as its destructor closes the lock file. Both the
    // re-read and the commit must stay within its lifetime, or another run could save between
    // them.
    SettingsTransaction transaction(settingsPath, error);
    if (!transaction.locked()) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Could not lock settings at %s: %s", settingsPath.c_str(),
                     error.c_str());
        SessionLog::write("ERROR", "settings_save", "result=failed stage=lock");
        return;
    }
    // Re-read under the lock: the engine another run saved since this one started is kept.
    std::string stored;
    // The result can be ignored: on every failure the text is left empty, which does not parse,
    // and the engine choice then falls back to the current selection.
    readBounded(settingsPath, stored);
    const int engine = aiEngineForSave(stored, selectionOf(aiEngineKey), aiEngineExplicitlyChanged);
    if (transaction.commit(settingsTextFromState(engine), error)) {
        SDL_Log("Saved AI Engine=%d to %s (explicit change=%d)", engine, settingsPath.c_str(),
                aiEngineExplicitlyChanged ? 1 : 0);
        // Cleared only after a successful commit, so a failed save keeps the user's choice for the
        // next attempt. From then on, later saves again respect an engine that another run stores.
        aiEngineExplicitlyChanged = false;
    } else {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Could not save settings to %s: %s", settingsPath.c_str(),
                     error.c_str());
        SessionLog::write("ERROR", "settings_save", "result=failed stage=commit");
    }
}

}  // namespace

bool parseSettingsText(std::string_view text, const std::vector<OptionEntry>& entries, StoredSettings& out,
                       std::string& error)
{
    // Reset first, so a caller reusing the same object never sees values from an earlier parse
    // after a failure.
    out = StoredSettings{};
    error.clear();
    if (text.size() > settingsFileMaxBytes) {
        error = fmt::format("The settings file is larger than {} bytes.", settingsFileMaxBytes);
        return false;
    }
    ParsedDocument parsed;
    size_t nulAt = std::string_view::npos;
    if (!parsed.parse(text, &nulAt)) {
        // Still npos means the parser itself failed, so its error offset and code are valid to
        // report.
        if (nulAt != std::string_view::npos) {
            error = fmt::format("The settings file is not valid JSON: it holds a NUL byte at byte {}.", nulAt);
            return false;
        }
        error = fmt::format("The settings file is not valid JSON at byte {}: {}", parsed.document.GetErrorOffset(),
                            rapidjson::GetParseError_En(parsed.document.GetParseError()));
        return false;
    }
    // Member lookup needs an object; arrays, numbers and other valid JSON roots are turned away
    // here.
    if (!parsed.document.IsObject()) {
        error = "The settings file does not hold a JSON object.";
        return false;
    }
    readMembers(parsed.document, entries, out);
    return true;
}

int readAiEngineSetting(const rapidjson::Value& root)
{
    if (!root.IsObject()) return -1;
    for (const char* key : aiEngineKeys) {
        const rapidjson::Value* v = findMember(root, key);
        if (!v) continue;
        // Returns at the first key present, valid or not, so a bad value does not fall through to
        // an older spelling.
        return v->IsInt() && v->GetInt() >= 0 && v->GetInt() <= 2 ? v->GetInt() : -1;
    }
    return -1;
}

void applyStoredSettings(const StoredSettings& stored)
{
    // Here and below, an unset field leaves its global as it is.
    if (stored.hideGettingStarted) hideGettingStarted = *stored.hideGettingStarted;
    if (stored.pulseIconAnimation) pulseIconAnimation = *stored.pulseIconAnimation;
    // Before the options: the "3D Mode" callback remembers the mode it makes
    // current, which must win over the stored last mode.
    if (stored.lastThreeDMode) lastThreeDMode = *stored.lastThreeDMode;

    if (stored.aiEngine >= 0) {
        // The "AI Engine" callback chooses the engine; during start-up it only records it.
        const auto it = menuCallback.find(aiEngineKey);
        // Without a usable callback the index is stored directly, so the selection is not lost.
        if (it != menuCallback.end() && it->second) {
            it->second(stored.aiEngine);
        } else {
            optionSelection[aiEngineKey] = stored.aiEngine;
        }
        SDL_Log("Restored AI Engine=%d from %s", stored.aiEngine, settingsPath.c_str());
    }

    for (const auto& [title, index] : stored.options) {
        // The selection is set before the callback runs, so a callback that looks it up finds the
        // new index.
        optionSelection[title] = index;
        callMenuCallback(title, index);
    }

    for (const auto& [key, position] : stored.sliders) {
        const SliderKey* slider = findSliderKey(key);
        UiControl* control = slider ? sliderControl(*slider) : nullptr;
        if (!control) continue;
        // The knob must move first, because the mapping reads the offset back from the control.
        // Position 0.75 on a track of 200 gives an offset of 50.
        control->knobOffset = knobOffsetForPosition(position, control->sliderLength);
        applySliderMapping(key);
    }

    if (stored.displayInfo) tooltipsShown = *stored.displayInfo;
    if (stored.borderlessWindow) borderlessWindow = *stored.borderlessWindow;
    if (stored.modelDirectory) modelDirectorySetting = *stored.modelDirectory;
    if (stored.runtimeDirectory) runtimeDirectorySetting = *stored.runtimeDirectory;
    if (stored.videoVolume) {
        videoVolume = *stored.videoVolume;
        if (UiControl* volume = findControl(controlList, IdVideoVolume)) {
            // Offsets count from the middle of the track: volume 0.8 on a length of 100 puts the
            // knob at 30. The global and the player get the volume even when there is no such
            // control.
            volume->knobOffset = static_cast<float>((videoVolume - 0.5) * volume->sliderLength);
        }
        videoPlayer.setVolume(videoVolume);
    }
    if (stored.losslessDepthmaps) losslessDepthmaps = *stored.losslessDepthmaps;
}

void loadSettings()
{
    try {
        // Settings are applied one after another, so those set before an exception keep their new
        // values.
        loadSettingsFile();
    } catch (const std::exception& e) {
        SessionLog::write("ERROR", "settings_read", fmt::format("result=failed reason=\"{}\"", e.what()));
    }
}

void saveSettings()
{
    try {
        // If an exception passes through, unwinding destroys the transaction and so releases the
        // lock before the error is logged.
        saveSettingsFile();
    } catch (const std::exception& e) {
        SDL_LogError(SDL_LOG_CATEGORY_APPLICATION, "Could not save settings to %s: %s", settingsPath.c_str(),
                     e.what());
    }
}

// Writes the counterpart of what readMembers accepts; a key added on one side needs the same
// spelling and value type on the other.
std::string settingsTextFromState(int aiEngine)
{
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    writer.StartObject();
    for (const OptionEntry& entry : optionEntries) {
        if (!isPersistedOption(entry.title)) continue;
        writer.Key(entry.title.c_str(), static_cast<rapidjson::SizeType>(entry.title.size()));
        // The engine comes from the argument, not from the selection, because a save may keep the
        // one found in the file.
        writer.Int(entry.title == aiEngineKey ? aiEngine : selectionOf(entry.title));
    }
    for (const SliderKey& slider : sliderKeys) {
        const UiControl* control = sliderControl(slider);
        writer.Key(slider.key);
        // A slider without a control is written as 0.5, the middle of its track.
        writer.Double(control ? sliderPosition(control->knobOffset, control->sliderLength) : 0.5);
    }
    writer.Key(displayInfoKey);
    writer.Bool(tooltipsShown);
    writer.Key(borderlessWindowKey);
    writer.Bool(borderlessWindow);
    writer.Key("modelDirectory");
    writer.String(modelDirectorySetting.c_str(), static_cast<rapidjson::SizeType>(modelDirectorySetting.size()));
    writer.Key("runtimeDirectory");
    writer.String(runtimeDirectorySetting.c_str(),
                  static_cast<rapidjson::SizeType>(runtimeDirectorySetting.size()));
    writer.Key("videoVolume");
    // The writer refuses NaN; a volume that is not a number is written as the default.
    writer.Double(std::isfinite(videoVolume) ? std::clamp(videoVolume, 0.0, 1.0) : 1.0);
    writer.Key("losslessDepthmaps");
    writer.Bool(losslessDepthmaps);
    writer.Key("pulseIconAnimation");
    writer.Bool(pulseIconAnimation);
    writer.Key("hideGettingStarted");
    writer.Bool(hideGettingStarted);
    writer.Key(lastThreeDModeKey);
    // 11 (not in the table) when the mode is not a menu mode; reading ignores it.
    const int* mode = std::find(std::begin(displayModeTable), std::end(displayModeTable), lastThreeDMode);
    // Writes the distance from the start of the table, not the mode itself: a match on the third
    // entry gives 2, which reading turns back into that mode.
    writer.Int(static_cast<int>(mode - std::begin(displayModeTable)));
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

int aiEngineForSave(std::string_view storedText, int current, bool explicitlyChanged)
{
    // An explicit choice wins without looking at the file. With 1 stored and 0 current, the result
    // is 1, or 0 when the user chose.
    if (explicitlyChanged || storedText.size() > settingsFileMaxBytes) return current;
    ParsedDocument parsed;
    if (!parsed.parse(storedText)) return current;
    const int stored = readAiEngineSetting(parsed.document);
    return stored >= 0 ? stored : current;
}

double sliderPosition(float knobOffset, float trackLength)
{
    return sliderFraction(knobOffset, trackLength);
}

// Offset 0 is the middle and the ends lie half a track away: position 0.25 on a track of 200 gives
// -50. Infinities are caught by the two comparisons and go to an end.
float knobOffsetForPosition(double position, float trackLength)
{
    if (position < 0) return trackLength * -0.5f;
    if (position > 1) return trackLength * 0.5f;
    // Only NaN gets this far without being finite, since it fails both comparisons; it puts the
    // knob in the middle.
    if (!std::isfinite(position)) return 0.0f;
    return static_cast<float>(trackLength * (position - 0.5));
}

double stereoStrengthFor(float knobOffset, float trackLength)
{
    return strengthForKnob(knobOffset, trackLength);
}

double depthRangeFor(float knobOffset, float trackLength)
{
    return depthForKnob(knobOffset, trackLength);
}

ParallaxSetting parallaxFor(float knobOffset, float trackLength)
{
    const ParallaxValue p = parallaxForKnob(knobOffset, trackLength);
    return {p.position, p.offset};
}

// Reads the knob but does not move it, so callers set the offset first. Values go straight into
// the globals for the 3D parameters.
void applySliderMapping(std::string_view key)
{
    const SliderKey* slider = findSliderKey(key);
    const UiControl* control = slider ? sliderControl(*slider) : nullptr;
    if (!control) return;
    const float knob = control->knobOffset;
    const float length = control->sliderLength;
    if (slider->controlId == IdStrength) {
        stereoStrength = stereoStrengthFor(knob, length);
    } else if (slider->controlId == IdDepth) {
        depthRange = depthRangeFor(knob, length);
    } else {
        // This branch takes every id other than the two above, so a fourth entry in sliderKeys
        // would need its own branch. Position and offset come from one calculation and are set
        // together so that they agree.
        const ParallaxSetting parallax = parallaxFor(knob, length);
        parallaxPosition = parallax.position;
        parallaxOffset = parallax.offset;
    }
}

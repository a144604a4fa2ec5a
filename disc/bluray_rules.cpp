#include "disc/bluray_rules.h"

extern "C" {
#include <libavformat/avio.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

namespace {
constexpr double kTicksPerSecond = 90000.0;
// 2^64 ticks as seconds: anything at or above it has no tick value.
constexpr double kTickLimitSeconds = 18446744073709551616.0 / kTicksPerSecond;

bool addOverflows(int64_t a, int64_t b)
{
    return (b > 0 && a > std::numeric_limits<int64_t>::max() - b) ||
           (b < 0 && a < std::numeric_limits<int64_t>::min() - b);
}
}  // namespace

std::optional<uint64_t> blurayTicksFromSeconds(double seconds)
{
    if (!std::isfinite(seconds)) return std::nullopt;
    if (!(seconds > 0)) return 0;
    if (seconds >= kTickLimitSeconds) return std::nullopt;
    return static_cast<uint64_t>(seconds * kTicksPerSecond);
}

std::optional<int64_t> blurayByteSeekTarget(int64_t offset, int whence, int64_t position, uint64_t size)
{
    whence &= ~AVSEEK_FORCE;
    const int64_t end = size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                            ? std::numeric_limits<int64_t>::max()
                            : static_cast<int64_t>(size);
    int64_t target = 0;
    if (whence == SEEK_SET) {
        target = offset;
    } else if (whence == SEEK_CUR) {
        if (addOverflows(position, offset)) return std::nullopt;
        target = position + offset;
    } else if (whence == SEEK_END) {
        if (size == 0 || addOverflows(end, offset)) return std::nullopt;
        target = end + offset;
    } else {
        return std::nullopt;
    }
    return std::max<int64_t>(target, 0);
}

int readInSlices(uint8_t* buffer, int size, int sliceSize, const std::function<int(uint8_t*, int)>& readSlice,
                 const std::function<bool()>& stopped)
{
    int total = 0;
    while (total < size) {
        if (stopped()) return total > 0 ? total : BlurayReader::kReadStopped;
        const int want = std::min(sliceSize, size - total);
        const int got = readSlice(buffer + total, want);
        // More than asked for has already overrun the buffer: a failure.
        if (got > want) return BlurayReader::kReadFailed;
        if (got <= 0) return total > 0 ? total : got;
        total += got;
    }
    return total;
}

bool blurayDecryptionRefused(const BlurayProtection& p)
{
    return (p.aacsDetected && !(p.libaacsDetected && p.aacsHandled)) ||
           (p.bdplusDetected && !(p.libbdplusDetected && p.bdplusHandled)) || p.aacsErrorCode != 0;
}

bool blurayEncrypted(const BlurayProtection& p) { return p.aacsDetected || p.bdplusDetected || p.aacsErrorCode != 0; }

std::string blurayDiscName(const char* discName, const char* volumeId, const std::filesystem::path& root)
{
    if (discName && *discName) return discName;
    if (volumeId && *volumeId) return volumeId;
    std::filesystem::path trimmed = root;
    if (!trimmed.has_filename() && trimmed.has_parent_path()) trimmed = trimmed.parent_path();
    return trimmed.stem().string();
}

std::string blurayLanguageCode(const uint8_t (&lang)[4])
{
    std::string code;
    for (int i = 0; i < 3 && lang[i] != 0; ++i) code += static_cast<char>(lang[i]);
    return code == "und" ? std::string() : code;
}

int BlurayTitle::languageCount() const
{
    std::set<std::string> codes;
    const auto add = [&](const std::string& code) {
        if (!code.empty() && code != "und") codes.insert(code);
    };
    for (const std::string& code : audioLanguages) add(code);
    for (const auto& [pid, code] : audioLanguageByPid) add(code);
    for (const auto& [pid, code] : subtitleLanguageByPid) add(code);
    return static_cast<int>(codes.size());
}

size_t blurayMainFeatureRow(const std::vector<BlurayTitle>& titles, int libblurayMain)
{
    double longest = 0;
    for (const BlurayTitle& t : titles) longest = std::max(longest, t.duration);
    std::optional<size_t> best;
    for (size_t i = 0; i < titles.size(); ++i) {
        const BlurayTitle& c = titles[i];
        if (!(longest - c.duration < 1.0)) continue;
        if (!best) {
            best = i;
            continue;
        }
        const BlurayTitle& b = titles[*best];
        const int cl = c.languageCount(), bl = b.languageCount();
        bool better = cl > bl;
        if (cl == bl) {
            better = c.chapterCount > b.chapterCount;
            if (c.chapterCount == b.chapterCount) better = c.index == libblurayMain && b.index != libblurayMain;
        }
        if (better) best = i;
    }
    return best.value_or(0);
}

void shareBlurayNamesBySignature(std::vector<BlurayTitle>& titles, const std::vector<std::string>& signatures)
{
    std::map<std::string, std::set<std::string>> names;
    for (size_t i = 0; i < titles.size() && i < signatures.size(); ++i)
        if (!titles[i].name.empty() && !signatures[i].empty()) names[signatures[i]].insert(titles[i].name);
    for (size_t i = 0; i < titles.size() && i < signatures.size(); ++i) {
        if (!titles[i].name.empty()) continue;
        const auto found = names.find(signatures[i]);
        if (found != names.end() && found->second.size() == 1) titles[i].name = *found->second.begin();
    }
}

#include "app/export_naming.h"

#include "app/media_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <system_error>

namespace {

std::string lowerExtensionWithoutDot(const std::filesystem::path& path)
{
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// 32-bit FNV-1a over the bytes of the text.
uint32_t fnv1a(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// The names a source's exports start with: the batch export names by the
// tag-stripped stem, the single export by the cleaned-up title (the stem with
// unsafe characters replaced). Two sources collide when either is equal.
// What tells colliding sources apart: the lower-case extension and the 3D
// tags of the stem.
struct ExportBases {
    std::string batch;
    std::string single;
    std::string extension;
    std::string tags;

    explicit ExportBases(const std::filesystem::path& source)
        : batch(stripStereoTags(source.stem().string())),
          single(exportBaseName(source.stem().string())),
          extension(lowerExtensionWithoutDot(source)),
          tags(stereoTagsOf(source.stem().string()))
    {
    }
    bool collidesWith(const ExportBases& other) const { return batch == other.batch || single == other.single; }
};

}  // namespace

std::vector<std::filesystem::path> listSiblingMedia(const std::filesystem::path& source)
{
    std::filesystem::path folder = source.parent_path();
    if (folder.empty()) folder = ".";
    const std::filesystem::path ownName = source.filename();
    std::vector<std::filesystem::path> siblings;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::directory_entry& entry = *it;
        if (entry.path().filename() == ownName) continue;
        std::error_code typeError;
        if (!entry.is_regular_file(typeError) || typeError) continue;
        if (mediaKindOf(entry.path().string()) == MediaKind::Other) continue;
        siblings.push_back(entry.path());
    }
    if (ec) return {};
    return siblings;
}

std::string sourceQualifier(const std::filesystem::path& source,
                            const std::vector<std::filesystem::path>& siblings)
{
    const std::filesystem::path ownName = source.filename();
    const ExportBases own(source);
    bool collides = false;
    bool sameExtension = false;
    bool sameTags = false;
    bool sameTagsAndExtension = false;
    for (const std::filesystem::path& sibling : siblings) {
        if (sibling.filename() == ownName) continue;
        const ExportBases other(sibling);
        if (!own.collidesWith(other)) continue;
        collides = true;
        sameExtension = sameExtension || other.extension == own.extension;
        sameTags = sameTags || other.tags == own.tags;
        sameTagsAndExtension = sameTagsAndExtension || (other.tags == own.tags && other.extension == own.extension);
    }
    if (!collides) return {};
    // Each choice is one that no colliding sibling can make too: a sibling
    // that makes the same kind of choice differs in what it is made of, and
    // the kinds never spell the same text (an extension is never a tag).
    if (!sameExtension && !own.extension.empty()) return "_" + own.extension;
    if (!sameTags) return own.tags;
    if (!sameTagsAndExtension && !own.extension.empty()) return own.tags + "_" + own.extension;
    return fmt::format("_{:08x}", fnv1a(ownName.string()));
}

std::string singleExportBaseName(const SingleExportNaming& naming)
{
    std::string base;
    if (naming.browserPhoto) base = "Web_Photo";
    else if (naming.browserVideo) base = "Web_Video";
    else base = exportBaseName(naming.title);
    // Two files of one folder that differ only in extension or 3D tag must
    // not overwrite each other's export; a disc's export never goes beside it.
    std::error_code ec;
    const bool plainFile = !naming.source.empty() && std::filesystem::is_regular_file(naming.source, ec) && !ec;
    if (!naming.browserPhoto && !naming.liveSourceShown && !naming.sourceIsDisc && plainFile)
        base += sourceQualifier(naming.source, listSiblingMedia(naming.source));
    if (naming.frameShown) base += frameTimeStamp(naming.frameTime);
    return base;
}

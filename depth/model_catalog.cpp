/*
 * Turns catalog text into a DownloadCatalog and answers what that catalog allows to be installed.
 * parseDownloadCatalog cuts the text into lines and fields, passes the host, file names and
 * digests through the small validators, and hands over its result only when the whole text is
 * good. downloadCatalog parses the built-in text on first use and shares that snapshot under
 * catalogMutex until setDownloadCatalog swaps it. The catalogCanInstall functions work on a
 * catalog passed in, so a caller keeps one snapshot for a whole operation.
 */
#include "depth/model_catalog.h"

#include "common/session_log.h"

#include <fmt/format.h>

#include <mutex>

namespace {

// Uppercase digits are refused because digests are later compared as plain strings with the
// lowercase output of sha256File; "AB..." would never match "ab...".
bool isLowerHexDigest(std::string_view text)
{
    if (text.size() != 64) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// The fields are views into `line` and stay valid only as long as the text behind it. Runs of
// blanks count as one separator and outer blanks vanish: "host \t a.example " gives "host" and
// "a.example". A blank line gives an empty vector.
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t start = line.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) {
            break;
        }
        size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

// A bare file name that is also a safe archive entry name (the archive's one
// entry must bear it): no folder, no "..", no colon, no control character.
bool isModelFileName(std::string_view name)
{
    // ".onnx" alone is five characters, so the size test demands at least one character before the
    // extension.
    if (name.size() <= 5 || !name.ends_with(".onnx") || name.find_first_of("/\\:") != std::string_view::npos ||
        name.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from turning negative where char
        // is signed and being taken for control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// A pack archive's file name as it goes into the download address: a bare
// name of letters, digits and ". _ + -" ending in ".tar.gz", no "..".
bool isPackArchiveName(std::string_view name)
{
    // The suffix is seven characters long, so a name must have something before it. A leading '.'
    // or '-' is refused although both are allowed further on.
    if (name.size() <= 7 || !name.ends_with(".tar.gz") || name.front() == '.' || name.front() == '-' ||
        name.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '_' || c == '+' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// A host name or IP address with an optional port: no scheme, path, user part
// or anything else that would change the URL's meaning.
bool isPlainHost(std::string_view host)
{
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == ':';
        if (!allowed) {
            return false;
        }
    }
    return host.front() != '.' && host.front() != '-' && host.front() != ':';
}

std::mutex catalogMutex;
// Null means that the built-in text is to be parsed at the next downloadCatalog call.
std::shared_ptr<const DownloadCatalog> activeCatalog;  // guarded by catalogMutex

std::shared_ptr<const DownloadCatalog> loadBuiltInCatalog()
{
    auto catalog = std::make_shared<DownloadCatalog>();
    std::string error;
    if (!parseDownloadCatalog(builtInModelCatalogText(), *catalog, error)) {
        SessionLog::write("ERROR", "model_catalog", error);
        *catalog = DownloadCatalog{};
    }
    return catalog;
}

}  // namespace

const ModelTableEntry* findModelEntry(const DownloadCatalog& catalog, std::string_view fileName)
{
    for (const ModelTableEntry& entry : catalog.models) {
        if (entry.fileName == fileName) {
            return &entry;
        }
    }
    return nullptr;
}

const PackTableEntry* findPackEntry(const DownloadCatalog& catalog, std::string_view kind)
{
    for (const PackTableEntry& entry : catalog.packs) {
        if (entry.kind == kind) {
            return &entry;
        }
    }
    return nullptr;
}

// `catalog` is written only on success; on failure it keeps its old content and `error` names the
// first bad line. A repeated host or ca-file record replaces the earlier one, whereas a repeated
// model or pack is an error.
bool parseDownloadCatalog(std::string_view text, DownloadCatalog& catalog, std::string& error)
{
    DownloadCatalog parsed;
    int lineNumber = 0;
    size_t pos = 0;
    // With `<=` a last line without a newline is still read, and empty text makes one pass. The
    // loop ends because `pos` becomes size + 1 after the last line.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        // Text with CRLF line ends parses like text with plain newlines.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::vector<std::string_view> fields = splitFields(line);
        if (fields.empty() || fields[0].front() == '#') {
            continue;
        }
        const std::string_view key = fields[0];
        // A wrong field count or a refused host falls through to the final else and is reported as
        // an unknown record. A ca-file path containing a blank splits into more than two fields
        // and ends there as well.
        if (key == "host" && fields.size() == 2 && isPlainHost(fields[1])) {
            parsed.host = fields[1];
        } else if (key == "ca-file" && fields.size() == 2) {
            parsed.caFile = fields[1];
        } else if (key == "model" && fields.size() == 4) {
            if (!isModelFileName(fields[1])) {
                error = fmt::format("model catalog line {}: {} is not a bare .onnx file name", lineNumber, fields[1]);
                return false;
            }
            if (!isLowerHexDigest(fields[2]) || !isLowerHexDigest(fields[3])) {
                error = fmt::format("model catalog line {}: a digest is not 64 lowercase hexadecimal digits",
                                    lineNumber);
                return false;
            }
            // Searches the records collected so far, so the error carries the line of the second
            // listing.
            if (findModelEntry(parsed, fields[1])) {
                error = fmt::format("model catalog line {}: {} is listed twice", lineNumber, fields[1]);
                return false;
            }
            parsed.models.push_back({std::string(fields[1]), std::string(fields[2]), std::string(fields[3])});
        } else if (key == "pack" && fields.size() == 4) {
            if (fields[1] != "cuda" && fields[1] != "rocm") {
                error = fmt::format("model catalog line {}: {} is not a pack kind (cuda or rocm)", lineNumber, fields[1]);
                return false;
            }
            if (!isPackArchiveName(fields[2])) {
                error = fmt::format("model catalog line {}: {} is not a bare .tar.gz file name", lineNumber, fields[2]);
                return false;
            }
            if (!isLowerHexDigest(fields[3])) {
                error = fmt::format("model catalog line {}: a digest is not 64 lowercase hexadecimal digits",
                                    lineNumber);
                return false;
            }
            if (findPackEntry(parsed, fields[1])) {
                error = fmt::format("model catalog line {}: the {} pack is listed twice", lineNumber, fields[1]);
                return false;
            }
            parsed.packs.push_back({std::string(fields[1]), std::string(fields[2]), std::string(fields[3])});
        } else {
            error = fmt::format("model catalog line {}: not a host, ca-file, model or pack record", lineNumber);
            return false;
        }
    }
    // Can be tested only after the last line, since records may come in any order.
    if (parsed.host.empty()) {
        error = "model catalog: no host";
        return false;
    }
    catalog = std::move(parsed);
    return true;
}

// The port, letter case and one trailing dot are set aside first: "Cdn.INVALID.:443" becomes
// "cdn.invalid" and gives false. Without a colon, find returns npos and substr keeps the whole
// host.
bool hasDownloadServer(const DownloadCatalog& catalog)
{
    std::string name = catalog.host.substr(0, catalog.host.find(':'));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (!name.empty() && name.back() == '.') name.pop_back();  // the fully qualified spelling
    return !name.empty() && name != "invalid" && !name.ends_with(".invalid");
}

bool isPlaceholderDigest(std::string_view digest)
{
    // The length test is needed because find_first_not_of also returns npos for an empty string.
    return digest.size() == 64 && digest.find_first_not_of('0') == std::string_view::npos;
}

// Both digests are needed: ModelInstaller checks the archive against one and the extracted file
// against the other.
bool catalogCanInstall(const DownloadCatalog& catalog, const ModelTableEntry& entry)
{
    return hasDownloadServer(catalog) && !isPlaceholderDigest(entry.zipDigest) &&
           !isPlaceholderDigest(entry.fileDigest);
}

bool catalogCanInstallPack(const DownloadCatalog& catalog, const PackTableEntry& entry)
{
    return hasDownloadServer(catalog) && !isPlaceholderDigest(entry.digest);
}

bool catalogCanInstallPackKind(const DownloadCatalog& catalog, std::string_view kind)
{
    const PackTableEntry* entry = findPackEntry(catalog, kind);
    return entry && catalogCanInstallPack(catalog, *entry);
}

// Loading happens under the lock, so simultaneous first callers parse the text once. Nothing that
// loadBuiltInCatalog calls may come back to this function or to setDownloadCatalog, because
// std::mutex is not recursive. The returned pointer keeps its snapshot alive after a replacement.
std::shared_ptr<const DownloadCatalog> downloadCatalog()
{
    std::lock_guard lock(catalogMutex);
    if (!activeCatalog) {
        activeCatalog = loadBuiltInCatalog();
    }
    return activeCatalog;
}

void setDownloadCatalog(std::shared_ptr<const DownloadCatalog> catalog)
{
    std::lock_guard lock(catalogMutex);
    activeCatalog = std::move(catalog);
}

// The parts of a model download that are functions of their inputs: names,
// the companion checksum line, the ETag size hint, archive entry names and
// the status of a model that could not be had.
#include "depth/model_download.h"

namespace {

// Only `text` is folded to lower case, so `prefix` must already be lower case. The folding covers
// A to Z alone and does not depend on the locale.
bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// -1 marks a character that is no hexadecimal digit, and callers must test for it before shifting
// the value into a number.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string modelArchiveName(const std::string& fileName)
{
    // The last dot counts: "DA2-SMALL-560.onnx" gives "DA2-SMALL-560.zip", and a name without a
    // dot just gains ".zip".
    const size_t dot = fileName.rfind('.');
    return (dot == std::string::npos ? fileName : fileName.substr(0, dot)) + ".zip";
}

bool checksumFileMatches(std::string_view content, std::string_view zipDigest, std::string_view archiveName)
{
    // The digest is compared with case, so it must be written as sha256File writes it, in lower
    // case.
    if (!content.starts_with(zipDigest)) {
        return false;
    }
    content.remove_prefix(zipDigest.size());
    if (!content.starts_with("  ")) {
        return false;
    }
    content.remove_prefix(2);
    if (!content.starts_with(archiveName)) {
        return false;
    }
    content.remove_prefix(archiveName.size());
    // Testing for equality rather than a prefix refuses a missing line end, a second line or a
    // longer archive name.
    return content == "\n" || content == "\r\n";
}

bool weakEtagSizeHint(std::string_view line, uint64_t& size)
{
    // At least five characters are needed here, which keeps substr(5) below within the line.
    if (line.size() <= 4 || !startsWithNoCase(line, "etag:")) {
        return false;
    }
    std::string_view value = line.substr(5);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    if (value.size() <= 3 || !value.starts_with("W/\"") || value.find(";gz\"") == std::string_view::npos) {
        return false;
    }
    const std::string_view afterQuote = value.substr(3);
    // A hyphen in first place would leave no digits to read, so it is refused like a missing one.
    const size_t hyphen = afterQuote.find('-');
    if (hyphen == std::string_view::npos || hyphen == 0) {
        return false;
    }
    uint64_t number = 0;
    for (char c : afterQuote.substr(0, hyphen)) {
        const int digit = hexValue(c);
        // The range is tested before the shift, since four more bits would push the top digit out
        // of 64 bits. "1a2b-" passes and gives 0x1a2b, which is 6699.
        if (digit < 0 || number > (UINT64_MAX >> 4)) {
            return false;
        }
        number = (number << 4) | static_cast<uint64_t>(digit);
    }
    if (number == 0) {
        return false;
    }
    size = number;
    return true;
}

bool isSafeEntryName(std::string_view name)
{
    // The colon covers drive forms such as "C:". Two dots are refused anywhere, so "a..b" fails as
    // well.
    if (name.empty() || name == "." || name.find_first_of("/\\:") != std::string_view::npos ||
        name.find("..") != std::string_view::npos) {
        return false;
    }
    // Control characters include an embedded NUL, which would cut the name short once it is passed
    // on as a C string.
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) {
            return false;
        }
    }
    return true;
}

const char* depthModelUnavailableStatus(std::string_view ensureModelError)
{
    if (ensureModelError.starts_with(modelsNotInstalledError)) {
        return "Depth Models Not Installed: No Download Server Configured";
    }
    return "Could Not Download Depth Model";
}

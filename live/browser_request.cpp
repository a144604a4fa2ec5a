/*
 * Turns a request datagram into a BrowserRequest and an outcome into the reply's JSON, using
 * RapidJSON for both. Parsing resets the output, then checks the size, the members' types and
 * their values in that order, and fills the request only after the last check. A refused datagram
 * therefore leaves a default request, and folder stays null even on success.
 */
#include "live/browser_request.h"

#include "live/browser_session.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace {

const rapidjson::Value* member(const rapidjson::Value& root, const char* name)
{
    // A null result stands for a missing member, which lets parseBrowserRequest treat an absent
    // "image" differently from one of the wrong type.
    const auto it = root.FindMember(name);
    return it == root.MemberEnd() ? nullptr : &it->value;
}

}  // namespace

bool parseBrowserRequest(std::string_view datagram, BrowserRequest& request)
{
    request = BrowserRequest{};
    if (datagram.empty() || datagram.size() > maxBridgeRequestBytes) return false;
    rapidjson::Document document;
    // Parsed from exactly the bytes given: the datagram has no terminator.
    document.Parse(datagram.data(), datagram.size());
    if (document.HasParseError() || !document.IsObject()) return false;
    const rapidjson::Value* directory = member(document, "directory");
    const rapidjson::Value* format = member(document, "format");
    const rapidjson::Value* swap = member(document, "swap");
    const rapidjson::Value* image = member(document, "image");
    if (!directory || !directory->IsString()) return false;
    if (!format || !format->IsString()) return false;
    if (!swap || !swap->IsBool()) return false;
    // "image" may be left out, but a null or a number under that name refuses the whole request.
    if (image && !image->IsBool()) return false;

    const std::string_view formatText(format->GetString(), format->GetStringLength());
    if (formatText != "2d" && formatText != "sbs-half" && formatText != "sbs-full") return false;
    std::string path(directory->GetString(), directory->GetStringLength());
    if (!isSessionFolderPath(path)) return false;

    request.directory = std::move(path);
    request.image = image && image->GetBool();
    // "sbs-full" has no flag of its own: it leaves both halfSbs and mono false.
    request.halfSbs = formatText == "sbs-half";
    request.mono = formatText == "2d";
    request.swap = swap->GetBool();
    return true;
}

std::string browserReplyText(bool taken, long pid, const std::string& error)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    if (taken) {
        writer.Key("pid");
        writer.Int64(pid);
    } else {
        writer.Key("error");
        writer.String(error.data(), static_cast<rapidjson::SizeType>(error.size()));
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

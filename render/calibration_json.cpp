#include "render/calibration_json.h"

#include <cfloat>
#include <cmath>
#include <fstream>
#include <system_error>

namespace {

// Iterative parsing keeps deeply nested input off the call stack; encoding
// validation refuses bytes that are not UTF-8.
constexpr unsigned calibrationParseFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;

bool doubleFitsFloat(double value)
{
    return std::isfinite(value) && std::fabs(value) <= static_cast<double>(FLT_MAX);
}

}  // namespace

CalibrationFileRead readCalibrationFile(const std::filesystem::path& path, std::string& text, size_t& expectedSize)
{
    text.clear();
    expectedSize = 0;
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size == 0 || size > calibrationFileMaxBytes) return CalibrationFileRead::BadSize;
    expectedSize = static_cast<size_t>(size);

    std::ifstream in(path, std::ios::binary);
    if (!in) return CalibrationFileRead::ReadFailed;
    text.resize(expectedSize);
    in.read(text.data(), static_cast<std::streamsize>(expectedSize));
    text.resize(static_cast<size_t>(in.gcount()));
    if (in.bad() || text.empty()) return CalibrationFileRead::ReadFailed;
    return CalibrationFileRead::Ok;
}

bool parseCalibrationJson(std::string_view text, rapidjson::Document& document)
{
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        text.remove_prefix(3);
    }
    // The parser takes a NUL byte for the end of its input, so "{}" followed
    // by a NUL and anything at all would pass. A NUL is never valid in JSON
    // text, inside strings or out, so refusing it changes nothing else.
    if (text.find('\0') != std::string_view::npos) return false;
    document.Parse<calibrationParseFlags>(text.data(), text.size());
    return !document.HasParseError() && document.IsObject();
}

bool readCalibrationNumber(const rapidjson::Value& object, const char* name, float& out)
{
    if (!object.IsObject()) return false;
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd()) return false;
    const rapidjson::Value* number = &member->value;
    if (number->IsObject()) {
        const auto wrapped = number->FindMember("value");
        if (wrapped == number->MemberEnd()) return false;
        number = &wrapped->value;
    }
    if (!number->IsNumber()) return false;
    const double value = number->GetDouble();
    if (!doubleFitsFloat(value)) return false;
    out = static_cast<float>(value);
    return true;
}

#include "disc/cd_device_path.h"

#include <string>
#include <system_error>

namespace {
// "sr" followed by one or more decimal digits.
bool isSrName(const std::string& name)
{
    if (name.size() < 3 || name.compare(0, 2, "sr") != 0) return false;
    return name.find_first_not_of("0123456789", 2) == std::string::npos;
}
}  // namespace

std::filesystem::path cdDeviceFromPath(const std::filesystem::path& path)
{
    const std::string s = path.string();
    if (s.size() > 4 && s.compare(0, 5, "/dev/") == 0) {
        std::error_code error;
        const std::filesystem::path device = std::filesystem::canonical(path, error);
        if (!error && isSrName(device.filename().string()) &&
            std::filesystem::is_block_file(std::filesystem::status(device, error)) && !error)
            return device;
    }
    std::string device;
    if (s.size() >= 7 && s.compare(0, 7, "cdda://") == 0) device = s.substr(7, s.find('/', 7) - 7);
    if (s.size() > 10) {
        const size_t at = s.find("/cdda:host=");
        if (at != std::string::npos) {
            const size_t from = at + 11;
            device = s.substr(from, s.find('/', from) - from);
        }
    }
    if (isSrName(device)) return std::filesystem::path("/dev") / device;
    return {};
}

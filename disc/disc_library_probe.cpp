#include "disc/disc_library_probe.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <libbluray/bluray.h>

#include <string>
#include <system_error>

bool mayHoldDisc(const std::filesystem::path& target)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(target, error);
    if (error) return false;
    switch (status.type()) {
    case std::filesystem::file_type::regular:
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::directory:
        return true;
    default:
        return false;
    }
}

DiscKind probeDiscLibraries(const std::filesystem::path& target)
{
    const std::string text = target.string();
    if (BLURAY* bluray = bd_open(text.c_str(), nullptr)) {
        const BLURAY_DISC_INFO* info = bd_get_disc_info(bluray);
        const bool detected = info != nullptr && info->bluray_detected;
        bd_close(bluray);
        if (detected) return DiscKind::Bluray;
    }
    // libdvdread loses its reader record when it cannot open the path (a
    // drive that this machine does not have, a FIFO): such paths hold no DVD.
    if (!mayHoldDisc(target)) return DiscKind::None;
    if (dvd_reader_t* dvd = DVDOpen(text.c_str())) {
        ifo_handle_t* manager = ifoOpenVMGI(dvd);
        if (manager != nullptr) ifoClose(manager);
        DVDClose(dvd);
        if (manager != nullptr) return DiscKind::Dvd;
    }
    return DiscKind::None;
}

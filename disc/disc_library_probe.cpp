#include "disc/disc_library_probe.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <libbluray/bluray.h>

DiscKind probeDiscLibraries(const std::filesystem::path& target)
{
    const std::string text = target.string();
    if (BLURAY* bluray = bd_open(text.c_str(), nullptr)) {
        const BLURAY_DISC_INFO* info = bd_get_disc_info(bluray);
        const bool detected = info != nullptr && info->bluray_detected;
        bd_close(bluray);
        if (detected) return DiscKind::Bluray;
    }
    if (dvd_reader_t* dvd = DVDOpen(text.c_str())) {
        ifo_handle_t* manager = ifoOpenVMGI(dvd);
        if (manager != nullptr) ifoClose(manager);
        DVDClose(dvd);
        if (manager != nullptr) return DiscKind::Dvd;
    }
    return DiscKind::None;
}

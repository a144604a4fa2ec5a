#pragma once
// The title table check of an open DVD (see disc/dvd_ifo_check.h), over the
// bytes of its VIDEO_TS.IFO as libdvdread's file calls give them.

#include <dvdread/dvd_reader.h>

#include <string>

// False, with the reason, when the title table of the disc's video manager
// file (or of its backup, which libdvdread reads when the file is not a
// manager file) is damaged so that libdvdread must not read it. True when it
// fits, or when neither file is a manager file (libdvdread then finds no
// titles by itself).
bool dvdTitleTableSafe(dvd_reader_t* dvd, std::string& error);

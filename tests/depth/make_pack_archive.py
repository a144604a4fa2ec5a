#!/usr/bin/env python3
"""Writes a gzip tar archive for the GPU pack installer tests.

    make_pack_archive.py <out.tar.gz> <members.txt>

The members file holds one member a line, "<type>\t<name>\t<value>", in archive
order; names are stored exactly as given ("../x" and "/x" included), and files and
folders with modes that let everyone write (0666, 0777):
    file      value is the content
    copy      value is the path of a file whose bytes become the content
    dir       value is ignored
    symlink   value is the link target
    hardlink  value is the name of the member linked to
    fifo      value is ignored
"""

import io
import sys
import tarfile


def main():
    out, members = sys.argv[1], sys.argv[2]
    with open(members, encoding="utf-8") as f:
        lines = [line.rstrip("\n") for line in f if line.strip()]
    # Level 1: the stand-in runtime library is tens of megabytes.
    with tarfile.open(out, "w:gz", compresslevel=1, format=tarfile.GNU_FORMAT) as archive:
        for line in lines:
            kind, name, value = (line.split("\t") + ["", ""])[:3]
            info = tarfile.TarInfo(name)
            info.mtime = 1700000000
            data = None
            if kind == "file":
                data = value.encode()
                info.mode = 0o666
            elif kind == "copy":
                with open(value, "rb") as source:
                    data = source.read()
                info.mode = 0o777
            elif kind == "dir":
                info.type = tarfile.DIRTYPE
                info.mode = 0o777
            elif kind == "symlink":
                info.type = tarfile.SYMTYPE
                info.linkname = value
            elif kind == "hardlink":
                info.type = tarfile.LNKTYPE
                info.linkname = value
            elif kind == "fifo":
                info.type = tarfile.FIFOTYPE
                info.mode = 0o666
            else:
                sys.exit("unknown member type " + kind)
            if data is not None:
                info.size = len(data)
                archive.addfile(info, io.BytesIO(data))
            else:
                archive.addfile(info)


if __name__ == "__main__":
    main()

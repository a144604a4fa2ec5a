#!/usr/bin/env bash
# Authors the DVD the disc tests read: two title sets, a PAL one (16:9,
# English and German sound) and an NTSC one (4:3, French sound and a
# director's comments track in Spanish), eight titles of distinct lengths,
# some with chapters, as a VIDEO_TS folder and as a UDF/ISO image.
#
#   make_dvd_fixture.sh OUT_DIR   -> OUT_DIR/DVD/VIDEO_TS, OUT_DIR/dvd.iso,
#                                    OUT_DIR/JOINED/VIDEO_TS, OUT_DIR/joined.iso
#
# JOINED is a second disc of one PAL title made of two clips, a chapter and
# a cell each, as discs authored from several files are: dvdauthor keeps
# each clip's own timestamps, so those of the second cell start again near 0.
#
# Each clip is a few seconds of half-width (352 pixels) video with two audio
# streams, each the tone of its language (English 440 Hz, German 660 Hz,
# French 550 Hz, Spanish 770 Hz), so that a test that hears the sound can
# tell which language plays; across the middle half of its height each clip
# shows a band of a colour of its own (RGB hex, far from black and from the
# others), so that a test that sees a title's picture can tell which title it
# is. The whole disc takes about a second to make.
# The twelve-second title also carries an English subpicture stream: one
# white box shown from 0.5 s to 2 s.
set -euo pipefail
out=$1
work="$out/work"
rm -rf "$work" "$out/DVD" "$out/dvd.iso" "$out/JOINED" "$out/joined.iso"
mkdir -p "$work"

# clip NAME SECONDS pal|ntsc COLOUR: the PAL title set speaks English and
# German, the NTSC one French and Spanish.
clip() {
    local size rate target aspect first second
    if [ "$3" = pal ]; then
        size=352x288 rate=25 target=pal-dvd aspect=16:9 first=440 second=660
    else
        size=352x240 rate=30000/1001 target=ntsc-dvd aspect=4:3 first=550 second=770
    fi
    ffmpeg -nostdin -y -loglevel error \
        -f lavfi -i "testsrc2=size=$size:rate=$rate:duration=$2" \
        -f lavfi -i "sine=frequency=$first:sample_rate=48000:duration=$2" \
        -f lavfi -i "sine=frequency=$second:sample_rate=48000:duration=$2" \
        -map 0:v -map 1:a -map 2:a -filter:v "drawbox=x=0:y=ih/4:w=iw:h=ih/2:color=0x$4:t=fill" \
        -target "$target" -s "$size" -aspect "$aspect" \
        -b:v 1000k -ac 2 -b:a 128k "$work/$1.mpg"
}

# The opening of a PAL title set, whose clips speak English and German.
pal_titles() {
    cat <<EOF
 <titleset>
  <titles>
   <video format="pal" aspect="16:9"/>
   <audio lang="en"/>
   <audio lang="de"/>
EOF
}

# author NAME: the disc that $work/NAME.xml describes, as its folder (NAME in
# capitals) and the image NAME.iso of volume STELVANO_NAME (in capitals).
author() {
    local folder=${1^^}
    VIDEO_FORMAT=PAL dvdauthor -x "$work/$1.xml" > "$work/dvdauthor.log" 2>&1 || {
        cat "$work/dvdauthor.log" >&2
        exit 1
    }
    genisoimage -quiet -dvd-video -udf -V "STELVANO_$folder" -o "$out/$1.iso" "$out/$folder"
}

clip p1 3 pal E63228
clip p2 12 pal 28BE3C
ffmpeg -nostdin -y -loglevel error -f lavfi -i "color=c=black@0.0:size=352x288,format=rgba" -frames:v 1 \
    -vf "drawbox=x=40:y=220:w=120:h=40:color=white:t=fill" "$work/caption.png"
cat > "$work/caption.xml" <<EOF
<subpictures><stream><spu start="00:00:00.5" end="00:00:02.0" image="$work/caption.png"/></stream></subpictures>
EOF
spumux -s 0 "$work/caption.xml" < "$work/p2.mpg" > "$work/p2s.mpg" 2> "$work/spumux.log" || {
    cat "$work/spumux.log" >&2
    exit 1
}
mv "$work/p2s.mpg" "$work/p2.mpg"
clip p3 5 pal 325AE6
clip p4 2 pal E6D228
clip n1 7 ntsc 28D2D2
clip n2 4 ntsc FA8C1E
clip n3 11.5 ntsc D2D2D2
clip n4 1 ntsc F078DC

cat > "$work/dvd.xml" <<EOF
<dvdauthor dest="$out/DVD">
 <vmgm/>
$(pal_titles)
   <subpicture lang="en"/>
   <pgc><vob file="$work/p1.mpg"/></pgc>
   <pgc><vob file="$work/p2.mpg" chapters="0,3,6,9"/></pgc>
   <pgc><vob file="$work/p3.mpg" chapters="0,2"/></pgc>
   <pgc><vob file="$work/p4.mpg"/></pgc>
  </titles>
 </titleset>
 <titleset>
  <titles>
   <video format="ntsc" aspect="4:3"/>
   <audio lang="fr"/>
   <audio lang="es" content="comments1"/>
   <pgc><vob file="$work/n1.mpg" chapters="0,3"/></pgc>
   <pgc><vob file="$work/n2.mpg"/></pgc>
   <pgc><vob file="$work/n3.mpg" chapters="0,2,4,6,8"/></pgc>
   <pgc><vob file="$work/n4.mpg"/></pgc>
  </titles>
 </titleset>
</dvdauthor>
EOF
author dvd

clip j1 8 pal E63228
clip j2 6 pal 325AE6
cat > "$work/joined.xml" <<EOF
<dvdauthor dest="$out/JOINED">
 <vmgm/>
$(pal_titles)
   <pgc><vob file="$work/j1.mpg" chapters="0"/><vob file="$work/j2.mpg" chapters="0"/></pgc>
  </titles>
 </titleset>
</dvdauthor>
EOF
author joined
rm -rf "$work"

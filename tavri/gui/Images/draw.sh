#!/usr/bin/env bash
# Draws the program's own pictures (window icons, the main window's logo, the settings pages' icons) into this
# folder with ImageMagick. The PNG files are kept in the tree; the build embeds them as byte arrays. Run it again
# after changing a picture here, and commit the PNG files it writes.
set -euo pipefail
cd "$(dirname "$0")"
im=convert-im6.q16 # the "convert" first on PATH may not be ImageMagick's
font=DejaVu-Sans-Bold
common=(-define png:exclude-chunks=date,time -strip)

# The application icon at one size: a rounded tile in the program's blue with a white "T".
app_icon() {
	local n=$1 out=$2
	local r=$((n / 5)) e=$((n - 1))
	"$im" -size "${n}x${n}" xc:none \
		-fill '#1d4f91' -draw "roundrectangle 0,0 $e,$e $r,$r" \
		-fill '#2f78c8' -draw "roundrectangle $((n / 16)),$((n / 16)) $((e - n / 16)),$((n / 2)) $r,$r" \
		-fill white -draw "rectangle $((n * 3 / 16)),$((n * 3 / 16)) $((n * 13 / 16 - 1)),$((n * 6 / 16 - 1))" \
		-draw "rectangle $((n * 6 / 16)),$((n * 3 / 16)) $((n * 10 / 16 - 1)),$((n * 13 / 16 - 1))" \
		-depth 8 "${common[@]}" "PNG32:$out"
}

app_icon 32 AppIcon32.png
app_icon 64 AppIcon64.png
app_icon 16 AppIcon16.png

# The main window's background logo, 380 x 180.
"$im" -size 380x180 gradient:'#0e2a52-#2a6fb8' \
	-fill '#ffffff22' -draw 'circle 330,40 420,40' -draw 'circle 40,170 110,170' \
	-font "$font" -fill white -pointsize 72 -gravity center -annotate +0-14 'Tavri' \
	-font DejaVu-Sans -pointsize 17 -fill '#d8e6f7' -annotate +0+48 'A PlayStation 2 emulator' \
	-depth 8 "${common[@]}" PNG32:BackgroundLogo.png

# Settings page icons. Each is drawn on a 128 x 128 canvas and scaled to its size.
page_icon() {
	local out=$1 size=$2
	shift 2
	"$im" -size 128x128 xc:none "$@" -resize "${size}x${size}" -depth 8 "${common[@]}" "PNG32:$out"
}

# Folders: a folder.
page_icon ConfigIcon_Paths.png 128 \
	-fill '#c58a1c' -draw 'roundrectangle 10,26 58,48 6,6' \
	-fill '#e8b34a' -draw 'roundrectangle 10,36 118,108 8,8' \
	-fill '#f4cd72' -draw 'roundrectangle 10,50 118,108 8,8'

# Plug-ins: a plug with two prongs and a cable.
page_icon ConfigIcon_Plugins.png 128 \
	-fill '#8a96a3' -draw 'rectangle 40,12 50,44' -draw 'rectangle 78,12 88,44' \
	-fill '#3d4b5c' -draw 'roundrectangle 28,40 100,88 10,10' \
	-fill '#3d4b5c' -draw 'rectangle 56,86 72,104' \
	-stroke '#3d4b5c' -strokewidth 8 -fill none -draw 'path "M 64,104 C 64,124 100,112 108,124"'

# Game fixes: a white cross on a green shield.
page_icon ConfigIcon_Gamefixes.png 128 \
	-fill '#2e8b3e' -draw 'path "M 64,8 L 112,24 L 108,72 C 104,96 84,112 64,122 C 44,112 24,96 20,72 L 16,24 Z"' \
	-fill white -draw 'rectangle 56,36 72,96' -draw 'rectangle 34,58 94,74'

# Speed hacks: a lightning bolt (106 x 106).
page_icon ConfigIcon_Speedhacks.png 106 \
	-fill '#f2b705' -stroke '#b07d00' -strokewidth 3 \
	-draw 'polygon 74,6 26,70 60,70 46,122 102,50 66,50 86,6'

# Memory cards: a card with a label and contacts.
page_icon ConfigIcon_MemoryCard.png 128 \
	-fill '#40464f' -draw 'roundrectangle 28,10 100,118 8,8' \
	-fill '#d9dde2' -draw 'rectangle 38,22 90,70' \
	-fill '#1d4f91' -draw 'rectangle 38,22 90,34' \
	-fill '#d4a017' -draw 'rectangle 38,96 46,112' -draw 'rectangle 52,96 60,112' \
	-draw 'rectangle 66,96 74,112' -draw 'rectangle 80,96 88,112'

# Video: a monitor showing a picture (256 x 256).
page_icon ConfigIcon_Video.png 256 \
	-fill '#2b2f36' -draw 'roundrectangle 6,14 122,94 6,6' \
	-fill '#3c8dde' -draw 'rectangle 14,22 114,86' \
	-fill '#7cc46a' -draw 'polygon 14,86 46,54 70,74 90,60 114,82 114,86' \
	-fill '#f7e27a' -draw 'circle 92,38 100,38' \
	-fill '#2b2f36' -draw 'rectangle 56,94 72,108' -draw 'roundrectangle 36,106 92,116 4,4'

# CPU: a chip with pins (256 x 256).
page_icon ConfigIcon_Cpu.png 256 \
	-fill '#9aa3ad' \
	-draw 'rectangle 36,8 44,24' -draw 'rectangle 52,8 60,24' -draw 'rectangle 68,8 76,24' -draw 'rectangle 84,8 92,24' \
	-draw 'rectangle 36,104 44,120' -draw 'rectangle 52,104 60,120' -draw 'rectangle 68,104 76,120' \
	-draw 'rectangle 84,104 92,120' \
	-draw 'rectangle 8,36 24,44' -draw 'rectangle 8,52 24,60' -draw 'rectangle 8,68 24,76' -draw 'rectangle 8,84 24,92' \
	-draw 'rectangle 104,36 120,44' -draw 'rectangle 104,52 120,60' -draw 'rectangle 104,68 120,76' \
	-draw 'rectangle 104,84 120,92' \
	-fill '#23272e' -draw 'roundrectangle 22,22 106,106 6,6' \
	-fill '#4a5260' -draw 'rectangle 40,40 88,88'

# Appearance: a painter's palette, stored with a colour palette.
"$im" -size 128x128 xc:none \
	-fill '#c98d4b' -draw 'ellipse 64,66 58,50 0,360' \
	-fill none -draw 'circle 84,94 92,94' -alpha on \
	-fill '#d9302c' -draw 'circle 36,52 46,52' \
	-fill '#f2b705' -draw 'circle 60,34 70,34' \
	-fill '#2e8b3e' -draw 'circle 88,40 98,40' \
	-fill '#1d4f91' -draw 'circle 34,82 44,82' \
	-fill '#ffffff' -draw 'circle 84,94 92,94' \
	-colors 32 "${common[@]}" PNG8:ConfigIcon_Appearance.png

# The about box's picture, 380 x 180: a baseline JPEG with three components (the box shows it unscaled).
"$im" -size 380x180 gradient:'#2a1a5e-#1d6fa5' \
	-fill '#ffffff18' -draw 'circle 60,40 150,40' -draw 'circle 320,160 400,160' \
	-font "$font" -fill white -pointsize 54 -gravity center -annotate +0-22 'Tavri' \
	-font DejaVu-Sans -pointsize 16 -fill '#dfe9f5' -annotate +0+30 'Thank you for playing' \
	-type TrueColor -colorspace sRGB -sampling-factor 2x2 -interlace none -quality 90 "${common[@]}" \
	JPEG:AboutPicture.jpg

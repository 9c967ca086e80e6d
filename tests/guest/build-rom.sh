#!/bin/sh
# Builds the test ROM around one EE payload and, optionally, one IOP payload:
#   build-rom.sh <output.rom> <ee-payload.S> [<iop-payload.S>]
# The result is the 4 MB image the BIOS loader takes, padded with 0xFF; <output.rom>.elf is kept beside it for
# objdump. The binutils come from TAVRI_MIPS_AS, TAVRI_MIPS_LD and TAVRI_MIPS_OBJCOPY, or from the PATH.
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
	echo "usage: $0 <output.rom> <ee-payload.S> [<iop-payload.S>]" >&2
	exit 2
fi
AS=${TAVRI_MIPS_AS:-mipsel-linux-gnu-as}
LD=${TAVRI_MIPS_LD:-mipsel-linux-gnu-ld}
OBJCOPY=${TAVRI_MIPS_OBJCOPY:-mipsel-linux-gnu-objcopy}
here=$(cd "$(dirname "$0")" && pwd)
out=$1
ee=$2
iop=${3:-$here/payloads/iop_none.S}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavri-rom.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The IOP sources say ".set arch=r3000" themselves, so everything assembles as R5900 text and the assembler
# still refuses R5900-only forms in IOP code.
assemble() {
	"$AS" -march=r5900 -EL -mno-pdr -I "$here" -I "$(dirname "$2")" -o "$1" "$2"
}
for part in reset ee_main iop_main romdir; do
	assemble "$work/$part.o" "$here/rom/$part.S"
done
assemble "$work/ee_payload.o" "$ee"
assemble "$work/iop_payload.o" "$iop"
# reset.o first: offset 0 of the ROM is where both processors start.
"$LD" -EL --no-warn-mismatch -T "$here/rom/rom.ld" -o "$out.elf" \
	"$work/reset.o" "$work/ee_main.o" "$work/iop_main.o" "$work/ee_payload.o" "$work/iop_payload.o" "$work/romdir.o"
"$OBJCOPY" -O binary --pad-to=0xffffffffc0000000 --gap-fill=0xff "$out.elf" "$out"

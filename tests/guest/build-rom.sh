#!/bin/sh
# Builds the test ROM around one EE payload and, optionally, one IOP payload:
#   build-rom.sh <output.rom> <ee-payload.S|.c> [<iop-payload.S|.c>]
# The result is the 4 MB image the BIOS loader takes, padded with 0xFF; <output.rom>.elf is kept beside it for
# objdump. The tools come from TAVRI_MIPS_AS, TAVRI_MIPS_LD, TAVRI_MIPS_OBJCOPY and TAVRI_MIPS_CC1 (GCC's C
# compiler proper for mipsel), or from the PATH. Any warning of the assembler, the compiler or the linker fails
# the build.
set -eu
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
	echo "usage: $0 <output.rom> <ee-payload.S|.c> [<iop-payload.S|.c>]" >&2
	exit 2
fi
AS=${TAVRI_MIPS_AS:-mipsel-linux-gnu-as}
LD=${TAVRI_MIPS_LD:-mipsel-linux-gnu-ld}
OBJCOPY=${TAVRI_MIPS_OBJCOPY:-mipsel-linux-gnu-objcopy}
CC1=${TAVRI_MIPS_CC1:-}
here=$(cd "$(dirname "$0")" && pwd)
out=$1
ee=$2
iop=${3:-$here/payloads/iop_none.S}

work=$(mktemp -d "${TMPDIR:-/tmp}/tavri-rom.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# The ROM's own sources: the IOP parts say ".set arch=r3000" themselves, so everything assembles as R5900
# text and the assembler still refuses R5900-only forms in IOP code.
assemble_rom() {
	"$AS" -march=r5900 -EL -mno-pdr --fatal-warnings -I "$here" -o "$1" "$2"
}
# A payload, by its file name: assembly or C for the EE or the IOP. EE assembly has the R5900's 64-bit
# registers (o64: ld, sd, dsll32 and daddu are single instructions, li loads 64-bit values, addresses stay
# 32-bit). C is compiled for the processor itself: the R3000A's load delays and HI/LO hazards are the
# compiler's to respect. Every defined symbol but the entry point is made local, so the two payloads of a ROM
# never clash.
payload() { # <object> <source> ee|iop
	case "$2" in
	*.c)
		# The compiler proper, then the assembler: the driver of the cross compiler cannot be installed beside
		# the host's multilib compiler, its C compiler can (cpp-mipsel-linux-gnu).
		[ -n "$CC1" ] || CC1=$(mipsel-linux-gnu-cpp -print-prog-name=cc1)
		if [ "$3" = ee ]; then
			arch="-march=r5900 -msingle-float"
		else
			arch="-march=r3000 -mfp32 -msoft-float"
		fi
		# shellcheck disable=SC2086
		"$CC1" -quiet $arch -mabi=32 -mel -mno-abicalls -fno-pic -G0 -ffreestanding -O2 -Wall -Wextra -Werror \
			-I "$here" -I "$here/rom" -I "$(dirname "$2")" -o "$1.s" "$2"
		# shellcheck disable=SC2086
		"$AS" $arch -mabi=32 -EL -mno-pdr --fatal-warnings -o "$1.tmp" "$1.s"
		;;
	*)
		if [ "$3" = ee ]; then
			"$AS" -march=r5900 -mabi=o64 -EL -mno-pdr --fatal-warnings -I "$here" -I "$(dirname "$2")" -o "$1.tmp" "$2"
		else
			"$AS" -march=r5900 -EL -mno-pdr --fatal-warnings -I "$here" -I "$(dirname "$2")" -o "$1.tmp" "$2"
		fi
		;;
	esac
	"$OBJCOPY" --keep-global-symbol="$3_payload" "$1.tmp" "$1"
}
for part in reset ee_main iop_main libc romdir; do
	assemble_rom "$work/$part.o" "$here/rom/$part.S"
done
payload "$work/ee_payload.o" "$ee" ee
payload "$work/iop_payload.o" "$iop" iop
# reset.o first: offset 0 of the ROM is where both processors start.
"$LD" -EL --no-warn-mismatch --fatal-warnings --orphan-handling=error -T "$here/rom/rom.ld" -o "$out.elf" \
	"$work/reset.o" "$work/ee_main.o" "$work/iop_main.o" "$work/libc.o" "$work/ee_payload.o" \
	"$work/iop_payload.o" "$work/romdir.o"
"$OBJCOPY" -O binary --pad-to=0xffffffffc0000000 --gap-fill=0xff "$out.elf" "$out"

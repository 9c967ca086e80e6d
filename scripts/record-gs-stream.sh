#!/bin/sh
# Records the GS stream the Vantor stream benchmark replays: the stream payload booted with the recording GS
# plug-in in the GS slot, every call it received written with its bytes.
#   scripts/record-gs-stream.sh <tavri_rom_run> <payload.S> <out.gsrec>
set -eu
runner=$1 payload=$2 out=$3
"$runner" --quiet --frames 400 --timeout 300 --gs-record "$out.part" "$payload" >/dev/null
mv "$out.part" "$out"

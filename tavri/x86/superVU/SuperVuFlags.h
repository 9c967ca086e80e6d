#pragma once

// SuperVU's status, MAC and clip flags in generated code.
//
// Every FMAC op computes its flags from its SSE result right after it: MAC = (negative non-zero lanes << 4) | zero
// lanes (x in bit 3), status = the sticky bits of the status written before | S and SS when a written lane is
// negative | Z and ZS when one is zero. -0 counts as zero and not as negative; U and O are never set. The flags go
// to 32-bit instances, one per producing pair where a later reader needs it; a reader reads the instance that the
// last write-back point (four cycles after its producer) made current, so a read three cycles after an FMAC op still
// sees the old flags. At a block end the latest instances go to VI[16-18].

#include "Utilities/Types.h"

#include "emitter/x86emitter.h"

struct VuRegisterFile;
struct SuperVuInstruction;

// The flags of the FMAC result in `result` (lanes of the instruction's dest field); with the pair's flags dead (info
// bit 4 clear) only the result clamp that the overflow settings ask for.
void superVuUpdateFlags(VuRegisterFile& vu, const x86Emitter::x86RegXMM& result, u32 info);

// CLIP: the new judgements of fs against |ft.w| shifted into the clip flag.
void superVuRecCLIP(VuRegisterFile& vu, u32 info);

// The lower flag instructions.
void superVuRecFSAND(VuRegisterFile& vu, u32 info);
void superVuRecFSOR(VuRegisterFile& vu, u32 info);
void superVuRecFSEQ(VuRegisterFile& vu, u32 info);
void superVuRecFSSET(VuRegisterFile& vu, u32 info);
void superVuRecFMAND(VuRegisterFile& vu, u32 info);
void superVuRecFMOR(VuRegisterFile& vu, u32 info);
void superVuRecFMEQ(VuRegisterFile& vu, u32 info);
void superVuRecFCAND(VuRegisterFile& vu, u32 info);
void superVuRecFCEQ(VuRegisterFile& vu, u32 info);
void superVuRecFCOR(VuRegisterFile& vu, u32 info);
void superVuRecFCSET(VuRegisterFile& vu, u32 info);
void superVuRecFCGET(VuRegisterFile& vu, u32 info);

// A flag write-back point (an inserted record): the read locations move to its producer's instances, copied from a
// parent block's instance when the producer ran in the block before.
void superVuEmitFlagPoint(SuperVuInstruction& point);

// With the `vuOverflow` setting on: +Inf and NaN patterns of the float at `value` become the largest finite float,
// negative ones the most negative (in place).
void superVuClampMemFloat(const u32* value);

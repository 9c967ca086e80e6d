#pragma once

// SSE code for VIF unpacking: one generator family for the one-vector routines the MODE 0 interpreted loops call
// (UnpackSseRoutineTable, generated once) and for the whole-unpack routines of the recompiler (newVif.h).
//
// Generated code reads its source at EDX + displacement with loads that need no alignment and writes VU memory at
// ECX + displacement with aligned stores. Hosts with SSE4.1 widen 8- and 16-bit elements with one PMOVSX/PMOVZX
// straight from the source and merge lanes with BLENDPS; others interleave and shift, and merge with moves and
// shuffles.

#include "x86/newVif.h"

#include "emitter/x86emitter.h"

// A one-vector routine of UnpackSseRoutineTable: EAX = this VIF's mask tables, EDX = source, ECX = destination.
using UnpackSseFn = void(__attribute__((regparm(3))) *)(const VifMaskTables* masks, const u8* src, u8* dest);

// Indexed by ((USN x 2 + m) x 16 + format) x 4 + row; null for formats 3, 7 and 11.
extern UnpackSseFn UnpackSseRoutineTable[2 * 2 * 16 * 4];

__fi UnpackSseFn vifSseRoutine(bool usn, bool doMask, u32 format, u32 row)
{
	return UnpackSseRoutineTable[((usn * 2 + doMask) * 16 + format) * 4 + row];
}

class VifUnpackSSE_Base
{
public:
	VifUnpackSSE_Base();
	virtual ~VifUnpackSSE_Base();

	// Loads and converts one vector of the format into the value register.
	virtual void xUnpack(int format);
	virtual bool IsPlainStore() const = 0;
	virtual void StoreDest();
	virtual void StoreDestMasked() = 0;
	virtual void EmitShiftRight(const x86Emitter::x86RegXMM& reg, int count) const;
	virtual void EmitWidenBytes(const x86Emitter::x86RegXMM& reg) const;
	virtual void EmitWidenHalves(const x86Emitter::x86RegXMM& reg) const;
	virtual void EmitUnpack_S32();
	virtual void EmitUnpack_S16();
	virtual void EmitUnpack_S8();
	virtual void EmitUnpack_V2_32();
	virtual void EmitUnpack_V2_16();
	virtual void EmitUnpack_V2_8();
	virtual void EmitUnpack_V3_32();
	virtual void EmitUnpack_V3_16();
	virtual void EmitUnpack_V3_8();
	virtual void EmitUnpack_V4_32();
	virtual void EmitUnpack_V4_16();
	virtual void EmitUnpack_V4_8();
	virtual void EmitUnpack_V4_5();

	bool usn = false;
	bool doMask = false;
	s32 dstDisp = 0; // destination: ECX + dstDisp
	s32 srcDisp = 0; // source: EDX + srcDisp
	x86Emitter::x86RegXMM valueReg{0};
	x86Emitter::x86RegXMM scratchReg{1};

protected:
	x86Emitter::IndirectOperand Src() const;
	x86Emitter::IndirectOperand Dst() const;
	// Copies lanes of src into dest keeping src intact: the merges that would change their source (mergeXmmLanes,
	// x86/microVU/MicroVuLaneMoves.h) work on a copy in the scratch register.
	void VifMergeLanesKeepSource(const x86Emitter::x86RegXMM& dest, const x86Emitter::x86RegXMM& src, u32 lanes) const;
	// The 8-/16-bit elements at the source widened into reg without SSE4.1 (32 bits loaded, or 16 bytes).
	void EmitInterleavedBytes(const x86Emitter::x86RegXMM& reg) const;
	void EmitInterleavedHalves(const x86Emitter::x86RegXMM& reg, bool load16) const;

	bool m_sse41;
};

// The generator of UnpackSseRoutineTable's routines: MODE 0, one vector, the mask from the tables at EAX.
class VifUnpackSSE_Interpreter final : public VifUnpackSSE_Base
{
public:
	explicit VifUnpackSSE_Interpreter(u32 cycleRow) : m_row(cycleRow) {}

	bool IsPlainStore() const override { return !doMask; }
	void StoreDestMasked() override;

private:
	u32 m_row;
};

// The generator of one whole compiled unpack.
class VifUnpackSSE_Recompiler final : public VifUnpackSSE_Base
{
public:
	VifUnpackSSE_Recompiler(const VifUnpackUnit& unit, const UnpackBlockKey& key);

	bool IsPlainStore() const override { return !m_mode && !doMask; }
	void StoreDestMasked() override;

	// Emits the routine for the key at the emit position.
	void EmitBlock();
	// Stores ROW (XMM6) back into the VifState.
	void EmitRowWriteBack();

private:
	u32 MaskField(u32 row, u32 lane) const { return (m_key.mask >> (row * 8 + lane * 2)) & 3; }
	// Lanes (bit 3 X ... bit 0 W) of MASK row whose field is the value.
	u32 LanesWithField(u32 row, u32 field) const;
	x86Emitter::x86RegXMM ColRegister(u32 row) const { return x86Emitter::x86RegXMM(2 + row); }

	const VifUnpackUnit& m_unit;
	UnpackBlockKey m_key;
	u32 m_mode;
	bool m_filling;
	u32 m_cycle = 0;
};

// Builds UnpackSseRoutineTable the first time; later calls return at once.
void VifUnpackSSE_GenerateAll();
// Generates the 16 entries of one (usn, doMask, cycle row) combination at the emit position.
void VifUnpackSSE_GenerateSet(bool usn, bool doMask, u32 row);
// Drops the generated routines (table and reserve), so that the next VifUnpackSSE_GenerateAll builds them again
// for the host features then reported.
void VifUnpackSSE_Destroy();
// The reserve holding the generated routines (null before the first generation).
const CodeCacheReserve* VifUnpackSSE_Reserve();

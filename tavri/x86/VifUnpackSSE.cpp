/*
 * Emits the SSE code that turns one packed VIF vector into four 32-bit lanes and stores it. The
 * base class converts in xUnpack and stores in StoreDest, which hands over to the derived class's
 * StoreDestMasked unless IsPlainStore holds. Instructions go to the shared EmitPtr, so whoever
 * generates must point it at writable memory first and restore it afterwards.
 * VifUnpackSSE_GenerateAll does this for the interpreter's routines and fills
 * UnpackSseRoutineTable, which has to happen before an entry is called.
 */
#include "x86/VifUnpackSSE.h"

#include "x86/microVU/MicroVuLaneMoves.h"

#include "System/HostVmMemory.h"

#include "emitter/HostCpu.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"

#include <cstddef>

using namespace x86Emitter;

UnpackSseFn UnpackSseRoutineTable[2 * 2 * 16 * 4];

namespace
{
// MOVSS reads four bytes even when the format needs fewer, and clears the upper three lanes.
void LoadDword(const x86RegXMM& reg, const IndirectOperand& src)
{
	EmitMovPairLoad(Simd::MOVSS, reg, src);
}
void LoadQuad(const x86RegXMM& reg, const IndirectOperand& src)
{
	EmitMovapsLoad(Simd::MOVUPS, reg, src);
}
void Pshufd(const x86RegXMM& dst, const x86RegXMM& src, u8 selector)
{
	EmitSimdOpRegRegImm8(Simd::PSHUFD, dst, src, selector);
}
} // namespace

// --------------------------------------------------------------------------------------
//  VifUnpackSSE_Base
// --------------------------------------------------------------------------------------
VifUnpackSSE_Base::VifUnpackSSE_Base() : m_sse41(HostCpu.HasSSE4_1()) {}

VifUnpackSSE_Base::~VifUnpackSSE_Base() = default;

// The displacement is fixed into the instruction when it is emitted, so later changes to srcDisp
// affect only code emitted after them.
IndirectOperand VifUnpackSSE_Base::Src() const
{
	return ptr[edx + srcDisp];
}

IndirectOperand VifUnpackSSE_Base::Dst() const
{
	return ptr[ecx + dstDisp];
}

// The sources are often ROW or COL registers that later vectors still need. The copy overwrites
// scratchReg, so neither dest nor a value still wanted may be in it.
void VifUnpackSSE_Base::VifMergeLanesKeepSource(const x86RegXMM& dest, const x86RegXMM& src, u32 lanes) const
{
	if (!mergeXmmLanesChangesSource(lanes, false))
	{
		mergeXmmLanes(lanes, false, dest, src);
		return;
	}
	EmitMovapsRegReg(Simd::MOVAPS, scratchReg, src);
	mergeXmmLanes(lanes, false, dest, scratchReg);
}

void VifUnpackSSE_Base::xUnpack(int format)
{
	switch (format & 15)
	{
		case 0x0: EmitUnpack_S32(); break;
		case 0x1: EmitUnpack_S16(); break;
		case 0x2: EmitUnpack_S8(); break;
		case 0x4: EmitUnpack_V2_32(); break;
		case 0x5: EmitUnpack_V2_16(); break;
		case 0x6: EmitUnpack_V2_8(); break;
		case 0x8: EmitUnpack_V3_32(); break;
		case 0x9: EmitUnpack_V3_16(); break;
		case 0xA: EmitUnpack_V3_8(); break;
		case 0xC: EmitUnpack_V4_32(); break;
		case 0xD: EmitUnpack_V4_16(); break;
		case 0xE: EmitUnpack_V4_8(); break;
		case 0xF: EmitUnpack_V4_5(); break;
		default:
		{
			// Formats 3, 7 and 11 do not exist; nothing is loaded.
			const AssertOrigin origin = {L"newVif_UnpackSSE", "VifUnpackSSE_Base::xUnpack", L"false", __LINE__};
			tvOnAssertFailed(origin, wxString::Format(L"Vpu/Vif - Invalid Unpack! [%d]", format), true);
			break;
		}
	}
}

void VifUnpackSSE_Base::StoreDest()
{
	if (IsPlainStore())
		EmitMovapsStore(Simd::MOVAPS, Dst(), valueReg);
	else
		StoreDestMasked();
}

// Unsigned data shifts in zeros, signed data copies of the sign bit: a lane of 0x80808080 shifted
// by 24 gives 0x80 or 0xFFFFFF80.
void VifUnpackSSE_Base::EmitShiftRight(const x86RegXMM& reg, int count) const
{
	SimdShiftImm(usn ? Simd::PSRLD : Simd::PSRAD, reg, static_cast<u8>(count));
}

void VifUnpackSSE_Base::EmitWidenBytes(const x86RegXMM& reg) const
{
	EmitPmovExtendMem(!usn, PmovStep::BD, reg, Src());
}

void VifUnpackSSE_Base::EmitWidenHalves(const x86RegXMM& reg) const
{
	EmitPmovExtendMem(!usn, PmovStep::WD, reg, Src());
}

void VifUnpackSSE_Base::EmitInterleavedBytes(const x86RegXMM& reg) const
{
	// b0 b1 b2 b3 -> each byte repeated in the four bytes of its lane, then shifted down into place.
	LoadDword(reg, Src());
	EmitSimdOpRegReg(Simd::PUNPCKLBW, reg, reg);
	EmitSimdOpRegReg(Simd::PUNPCKLWD, reg, reg);
	EmitShiftRight(reg, 24);
}

// The interleave uses the low four halfwords. A 32-bit load supplies two of them, enough for the S
// and V2 formats; V3 and V4 need load16, which reads 16 bytes although only 8 count.
void VifUnpackSSE_Base::EmitInterleavedHalves(const x86RegXMM& reg, bool load16) const
{
	if (load16)
		LoadQuad(reg, Src());
	else
		LoadDword(reg, Src());
	EmitSimdOpRegReg(Simd::PUNPCKLWD, reg, reg);
	EmitShiftRight(reg, 16);
}

void VifUnpackSSE_Base::EmitUnpack_S32()
{
	LoadDword(scratchReg, Src());
	Pshufd(valueReg, scratchReg, 0x00);
}

void VifUnpackSSE_Base::EmitUnpack_S16()
{
	if (m_sse41)
		EmitWidenHalves(valueReg);
	else
		EmitInterleavedHalves(valueReg, false);
	// The widening filled more lanes than the format has; the broadcast keeps only the first
	// element.
	Pshufd(valueReg, valueReg, 0x00);
}

void VifUnpackSSE_Base::EmitUnpack_S8()
{
	if (m_sse41)
		EmitWidenBytes(valueReg);
	else
		EmitInterleavedBytes(valueReg);
	Pshufd(valueReg, valueReg, 0x00);
}

void VifUnpackSSE_Base::EmitUnpack_V2_32()
{
	LoadQuad(valueReg, Src());
	// Selector 0x44 picks lanes 0, 1, 0, 1, so Z and W repeat X and Y.
	Pshufd(valueReg, valueReg, 0x44);
}

void VifUnpackSSE_Base::EmitUnpack_V2_16()
{
	if (m_sse41)
		EmitWidenHalves(valueReg);
	else
		EmitInterleavedHalves(valueReg, false);
	Pshufd(valueReg, valueReg, 0x44);
}

void VifUnpackSSE_Base::EmitUnpack_V2_8()
{
	if (m_sse41)
		EmitWidenBytes(valueReg);
	else
		EmitInterleavedBytes(valueReg);
	Pshufd(valueReg, valueReg, 0x44);
}

// Reads 16 bytes for a 12-byte vector, so W receives the four source bytes that follow it.
void VifUnpackSSE_Base::EmitUnpack_V3_32()
{
	LoadQuad(valueReg, Src());
}

// W takes the halfword after the third, which makes the same code serve V4_16.
void VifUnpackSSE_Base::EmitUnpack_V3_16()
{
	if (m_sse41)
		EmitWidenHalves(valueReg);
	else
		EmitInterleavedHalves(valueReg, true);
}

void VifUnpackSSE_Base::EmitUnpack_V3_8()
{
	if (m_sse41)
		EmitWidenBytes(valueReg);
	else
		EmitInterleavedBytes(valueReg);
}

void VifUnpackSSE_Base::EmitUnpack_V4_32()
{
	LoadQuad(valueReg, Src());
}

void VifUnpackSSE_Base::EmitUnpack_V4_16()
{
	EmitUnpack_V3_16();
}

void VifUnpackSSE_Base::EmitUnpack_V4_8()
{
	EmitUnpack_V3_8();
}

// Expands a halfword of three 5-bit fields and one top bit into bytes: 0x8C41 holds 1, 2, 3 and 1
// and gives 8, 16, 24 and 128. The result is unsigned whatever usn says.
void VifUnpackSSE_Base::EmitUnpack_V4_5()
{
	const x86RegXMM& v = valueReg;
	const x86RegXMM& t = scratchReg;
	// Every lane of t holds the halfword; each step shifts the next 5-bit field into bits 3-7 of all lanes and
	// takes one lane of it. The upper halfword loaded with it only reaches bits that the last shifts clear.
	LoadDword(t, Src());
	Pshufd(t, t, 0x00);
	SimdShiftImm(Simd::PSLLD, t, 3);
	EmitMovapsRegReg(Simd::MOVAPS, v, t); // X
	SimdShiftImm(Simd::PSRLD, t, 8);
	SimdShiftImm(Simd::PSLLD, t, 3); // Y in every lane
	if (m_sse41)
	{
		// Lane masks count X as bit 3 but BLENDPS counts it as bit 0, so Y goes in as 4 and has to
		// be reversed to 2.
		EmitSimdOpRegRegImm8(Simd::BLENDPS, v, t, reverseLaneMask(4));
		SimdShiftImm(Simd::PSRLD, t, 8);
		SimdShiftImm(Simd::PSLLD, t, 3); // Z
		EmitSimdOpRegRegImm8(Simd::BLENDPS, v, t, reverseLaneMask(2));
		SimdShiftImm(Simd::PSRLD, t, 8);
		SimdShiftImm(Simd::PSLLD, t, 7); // W: bit 15 into bit 7
		EmitSimdOpRegRegImm8(Simd::BLENDPS, v, t, reverseLaneMask(1));
	}
	else
	{
		EmitSimdOpRegReg(Simd::UNPCKLPS, v, t); // X Y X Y
		SimdShiftImm(Simd::PSRLD, t, 8);
		SimdShiftImm(Simd::PSLLD, t, 3); // Z
		EmitShufps(v, t, 0x04);          // X Y Z Z
		SimdShiftImm(Simd::PSRLD, t, 8);
		SimdShiftImm(Simd::PSLLD, t, 7); // W
		// SHUFPS takes its upper two result lanes from the second operand alone, so Z and W must
		// first be brought together in t.
		EmitShufps(t, v, 0xA0);          // W W Z Z
		EmitShufps(v, t, 0x24);          // X Y Z W
	}
	// Clears everything above bit 7, where neighbouring fields and the second halfword remain.
	SimdShiftImm(Simd::PSLLD, v, 24);
	SimdShiftImm(Simd::PSRLD, v, 24);
}

// --------------------------------------------------------------------------------------
//  VifUnpackSSE_Interpreter
// --------------------------------------------------------------------------------------
void VifUnpackSSE_Interpreter::StoreDestMasked()
{
	// The row is fixed at generation as a displacement, while EAX supplies the tables at run time.
	const s32 keep = static_cast<s32>(offsetof(VifMaskTables, keep) + m_row * 16);
	const s32 protect = static_cast<s32>(offsetof(VifMaskTables, protect) + m_row * 16);
	const s32 fill = static_cast<s32>(offsetof(VifMaskTables, fill) + m_row * 16);
	// Computes (value & keep) | (old & protect) | fill for each lane. A lane with keep all ones
	// and the rest zero takes the new data; with only protect set it keeps what memory held. The
	// old contents must be loaded before the store.
	EmitMovapsLoad(Simd::MOVAPS, xmm7, Dst());
	EmitSimdOpRegMem(Simd::PAND, valueReg, ptr[eax + keep]);
	EmitSimdOpRegMem(Simd::PAND, xmm7, ptr[eax + protect]);
	EmitSimdOpRegMem(Simd::POR, valueReg, ptr[eax + fill]);
	EmitSimdOpRegReg(Simd::POR, valueReg, xmm7);
	EmitMovapsStore(Simd::MOVAPS, Dst(), valueReg);
}

// --------------------------------------------------------------------------------------
//  The table of one-vector routines
// --------------------------------------------------------------------------------------
namespace
{
// The routines live until the program ends; the reserve is never destroyed with the globals at exit (it would
// unregister from a profiler registry that may already be gone).
CodeCacheReserve* s_sseReserve = nullptr;
// Has to hold 208 routines, 13 formats in 16 combinations, which leaves about 315 bytes for each
// on average.
constexpr u32 SseReserveSize = 0x10000;
} // namespace

// The caller sets EmitPtr and keeps row within 0 to 3. Without doMask the row does not influence
// the code, so the four rows get equal routines.
void VifUnpackSSE_GenerateSet(bool usn, bool doMask, u32 row)
{
	for (u32 format = 0; format < 16; ++format)
	{
		// Signed is the lower half: usn 1, doMask 0, format 12 and row 2 give ((2 + 0) x 16 + 12)
		// x 4 + 2 = 178.
		UnpackSseFn& entry = UnpackSseRoutineTable[((usn * 2 + doMask) * 16 + format) * 4 + row];
		if (!UnpackFormatSize[format])
		{
			entry = nullptr;
			continue;
		}
		if (!HostCpu.HasSSSE3())
			EmitPtr = reinterpret_cast<u8*>((reinterpret_cast<uptr>(EmitPtr) + 15) & ~uptr(15));
		entry = reinterpret_cast<UnpackSseFn>(EmitPtr);
		VifUnpackSSE_Interpreter gen(row);
		gen.usn = usn;
		gen.doMask = doMask;
		gen.xUnpack(static_cast<int>(format));
		gen.StoreDest();
		EmitRet();
	}
}

void VifUnpackSSE_GenerateAll()
{
	if (s_sseReserve)
		return;
	if (DevelLogEnabled)
		DevConsole.WriteLine("Generating SSE-optimized unpacking functions for VIF interpreters...");

	PageFaultSource_Create();
	auto reserve = std::make_unique<CodeCacheReserve>(L"VIF SSE-optimized Unpacking Functions", SseReserveSize);
	reserve->ChangeBlockSize(HostPageSize);
	reserve->Reserve(SseReserveSize);
	reserve->ReportRecompilerReserveFailure();
	reserve->SetProfilerName("iVIF-SSE");
	// The code is written at once, so commit it now rather than page by page through faults.
	reserve->Commit();

	u8* const start = static_cast<u8*>(reserve->GetPtr());
	u8* const savedPtr = EmitPtr;
	EmitPtr = start;
	for (int usn = 0; usn < 2; ++usn)
		for (int mask = 0; mask < 2; ++mask)
			for (u32 row = 0; row < 4; ++row)
				VifUnpackSSE_GenerateSet(usn != 0, mask != 0, row);
	const u32 generated = static_cast<u32>(EmitPtr - start);
	EmitPtr = savedPtr;

	// Write access ends here, so all emission into this memory must come before it.
	reserve->ProtectCommitted(PageAccessMode::ReadExec());
	if (DevelLogEnabled)
	{
		DevConsole.WriteLine("Unpack function generation complete.  Generated function statistics:");
		DevConsole.WriteLine(L"Reserved buffer    : %u bytes @ %ls\nx86 code generated : %u bytes\n",
							 static_cast<u32>(reserve->GetCommittedBytes()),
							 wxString::Format(L"0x%08X", static_cast<u32>(reinterpret_cast<uptr>(start))).wc_str(),
							 generated);
	}
	// Set last because the check at the top takes a non-null pointer to mean that the table is
	// complete.
	s_sseReserve = reserve.release();
}

// Clears the table before the memory goes, so no entry points into released code. No routine may
// be running, and copies of entries held elsewhere become invalid. A repeated call does nothing
// more.
void VifUnpackSSE_Destroy()
{
	for (UnpackSseFn& entry : UnpackSseRoutineTable)
		entry = nullptr;
	if (s_sseReserve)
		s_sseReserve->Release();
	delete s_sseReserve;
	s_sseReserve = nullptr;
}

// Ownership stays here; the pointer is invalid after VifUnpackSSE_Destroy.
const CodeCacheReserve* VifUnpackSSE_Reserve()
{
	return s_sseReserve;
}

/*
 * Compiles whole VIF unpacks into x86 routines and keeps them per VIF in a code cache with a hash
 * table beside it. nVifGetRoutine is the way in: it looks up the key left in the nVifStruct and,
 * on a miss, has CompileKey file the key and run VifUnpackSSE_Recompiler. The generator walks the
 * unpack at compile time, so cycle, mask and mode decisions leave no branches in the routine.
 * Table entries point into the cache, so both are emptied together and a routine lasts only until
 * the next reset.
 */
#include "x86/VifUnpackSSE.h"

#include "System/HostVmMemory.h"

#include "emitter/HostCpu.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace x86Emitter;

nVifStruct nVif[2];

// --------------------------------------------------------------------------------------
//  HashBucket
// --------------------------------------------------------------------------------------
HashBucket::HashBucket()
{
	for (Bucket& b : m_buckets)
		b = {0, nullptr};
}

HashBucket::~HashBucket()
{
	Clear();
}

// Masking equals a modulo only while BucketCount is a power of two. Keys with the same first four
// bytes share a chain, whatever the rest holds.
u32 HashBucket::Index(const UnpackBlockKey& key)
{
	u32 first;
	std::memcpy(&first, &key, 4);
	return first & (BucketCount - 1);
}

namespace
{
bool SameKey(const UnpackBlockKey& a, const UnpackBlockKey& b)
{
	u32 wa[3], wb[3];
	std::memcpy(wa, &a, 12);
	std::memcpy(wb, &b, 12);
	return wa[0] == wb[0] && wa[1] == wb[1] && wa[2] == wb[2];
}
} // namespace

const UnpackBlockKey* HashBucket::Find(const UnpackBlockKey& key) const
{
	const Bucket& b = m_buckets[Index(key)];
	for (s32 i = 0; i < b.count; ++i)
		if (SameKey(b.entries[i], key))
			return &b.entries[i];
	return nullptr;
}

// Grows the chain by one through a new array, so pointers that Find returned into this bucket
// become stale. Duplicates are not checked, and a failed allocation throws before the old chain is
// touched.
void HashBucket::Add(const UnpackBlockKey& key)
{
	Bucket& b = m_buckets[Index(key)];
	const s32 newCount = b.count + 1;
	auto* grown = static_cast<UnpackBlockKey*>(std::aligned_alloc(16, sizeof(UnpackBlockKey) * newCount));
	if (!grown)
		throw Exception::OutOfMemory(wxString::Format(L"HashBucket Chain (bucket size=%d)", newCount));
	if (b.count)
		std::memcpy(grown, b.entries, sizeof(UnpackBlockKey) * b.count);
	grown[b.count] = key;
	std::free(b.entries);
	b.entries = grown;
	b.count = newCount;
}

void HashBucket::Clear()
{
	for (Bucket& b : m_buckets)
	{
		std::free(b.entries);
		b = {0, nullptr};
	}
}

u32 HashBucket::TotalEntries() const
{
	u32 total = 0;
	for (const Bucket& b : m_buckets)
		total += static_cast<u32>(b.count);
	return total;
}

// --------------------------------------------------------------------------------------
//  Reserve, reset, release
// --------------------------------------------------------------------------------------
void nVifReserve(int idx)
{
	nVifStruct& nv = nVif[idx];
	nv.vifIndex = idx;
	if (nv.reserve)
		return;
	PageFaultSource_Create();
	auto reserve = std::make_unique<CodeCacheReserve>(wxString::Format(L"VIF%u Unpack Recompiler Cache", idx));
	reserve->Reserve(static_cast<size_t>(nv.cacheSizeMb) << 20, idx ? 0x38000000 : 0x36000000);
	reserve->ReportRecompilerReserveFailure();
	// Ownership passes to the raw pointer only here; an exception earlier destroys the reserve and
	// leaves nv.reserve null.
	nv.reserve = reserve.release();
	nv.writePos = static_cast<u8*>(nv.reserve->GetPtr());
}

void nVifReset(int idx)
{
	nVifStruct& nv = nVif[idx];
	if (!nv.blocks)
		nv.blocks = std::make_unique<HashBucket>();
	else
		nv.blocks->Clear();
	nv.compiledFor = nullptr;
	if (!nv.reserve)
	{
		nv.writePos = nullptr;
		return;
	}
	nv.reserve->Reset();
	nv.writePos = static_cast<u8*>(nv.reserve->GetPtr());
}

void nVifRelease(int idx)
{
	nVifStruct& nv = nVif[idx];
	if (nv.reserve)
		nv.reserve->Reset();
	nv.blocks.reset();
	if (nv.reserve)
		nv.reserve->Release();
	delete nv.reserve;
	nv.reserve = nullptr;
	nv.writePos = nullptr;
	nv.compiledFor = nullptr;
}

// --------------------------------------------------------------------------------------
//  Lookup and compile
// --------------------------------------------------------------------------------------
namespace
{
// Compiles unit.nv->key at writePos and files it; returns the routine.
u8* CompileKey(const VifUnpackUnit& unit)
{
	nVifStruct& nv = *unit.nv;
	const u32 bucket = HashBucket::Index(nv.key);
	const s32 length = nv.blocks->At(bucket).count;
	if (length > 3 && DevelLogEnabled)
		DevConsole.WriteLine("recVifUnpk: Bucket 0x%04x has %d micro-programs", bucket, length);

	u8* const savedPtr = EmitPtr;
	EmitPtr = nv.writePos;
	if (!HostCpu.HasSSSE3())
		EmitPtr = reinterpret_cast<u8*>((reinterpret_cast<uptr>(EmitPtr) + 15) & ~uptr(15));
	// The address must be in the key before Add, because the table stores a copy.
	nv.key.routine = EmitPtr;
	nv.blocks->Add(nv.key);

	VifUnpackSSE_Recompiler gen(unit, nv.key);
	gen.EmitBlock();
	nv.writePos = EmitPtr;
	EmitPtr = savedPtr;
	return nv.key.routine;
}
} // namespace

// The caller fills nv.key first, and unit.nv must be the nVif element for unit.idx, since
// reserving and resetting go by index. Do not hold the result across another call, which may reset
// the cache.
nVifBlockFn nVifGetRoutine(const VifUnpackUnit& unit)
{
	nVifStruct& nv = *unit.nv;
	if (!nv.blocks || !nv.reserve)
	{
		if (!nv.reserve)
			nVifReserve(unit.idx);
		nVifReset(unit.idx);
	}
	// Routines address ROW and COL of the state they were compiled for.
	if (nv.compiledFor != unit.vif)
	{
		if (nv.compiledFor)
			nVifReset(unit.idx);
		nv.compiledFor = unit.vif;
	}
	nv.key.routine = nullptr;
	if (const UnpackBlockKey* found = nv.blocks->Find(nv.key))
		return reinterpret_cast<nVifBlockFn>(found->routine);

	u8* routine = CompileKey(unit);

	// Tested only after the code is written, so the last 256 KB must have room for the longest
	// single routine.
	const u8* limit = nv.reserve->GetPtrEnd() - 256 * 1024;
	if (nv.writePos > limit)
	{
		if (DevelLogEnabled)
			DevConsole.WriteLine(
				L"nVif Recompiler Cache Reset! [%ls > %ls]",
				wxString::Format(L"0x%08X", static_cast<u32>(reinterpret_cast<uptr>(nv.writePos))).wc_str(),
				wxString::Format(L"0x%08X", static_cast<u32>(reinterpret_cast<uptr>(limit))).wc_str());
		// The routine just built lies in the code memory the reset gives back: compile the key again into the
		// emptied cache rather than hand out a routine that no longer exists.
		nVifReset(unit.idx);
		// The reset cleared the owner. Left null, the next call would accept any VifState while
		// this routine still addresses the present one.
		nv.compiledFor = unit.vif;
		nv.key.routine = nullptr;
		routine = CompileKey(unit);
	}
	return reinterpret_cast<nVifBlockFn>(routine);
}

// --------------------------------------------------------------------------------------
//  VifUnpackSSE_Recompiler
// --------------------------------------------------------------------------------------
VifUnpackSSE_Recompiler::VifUnpackSSE_Recompiler(const VifUnpackUnit& unit, const UnpackBlockKey& key)
	: m_unit(unit), m_key(key)
{
	// The format is in bits 0-3, the mask flag in bit 4 and the unsigned flag in bit 5: 0x3C is
	// format 12, masked and unsigned. Format 15 ignores the mode.
	const u32 format = key.upkType & 15;
	usn = (key.upkType >> 5) & 1;
	doMask = (key.upkType >> 4) & 1;
	m_mode = format == 15 ? 0 : key.mode;
	m_filling = key.cl < key.wl;
}

// A MASK row byte of 0xE4 holds fields 0, 1, 2, 3 for X to W, so asking for field 1 returns 4, the
// Y lane.
u32 VifUnpackSSE_Recompiler::LanesWithField(u32 row, u32 field) const
{
	u32 lanes = 0;
	for (u32 lane = 0; lane < 4; ++lane)
		if (MaskField(row, lane) == field)
			lanes |= 8u >> lane;
	return lanes;
}

// Replaces the masked lanes first and then adds ROW to the data lanes alone, so lanes taken from
// ROW, COL or memory are stored as they are. Cycles past the fourth stay on MASK row 3.
void VifUnpackSSE_Recompiler::StoreDestMasked()
{
	const u32 row = std::min<u32>(m_cycle, 3);
	u32 dataLanes = 15;
	if (doMask)
	{
		dataLanes = LanesWithField(row, 0);
		const u32 rowLanes = LanesWithField(row, 1);
		const u32 colLanes = LanesWithField(row, 2);
		const u32 keptLanes = LanesWithField(row, 3);
		if (keptLanes)
			EmitMovapsLoad(Simd::MOVAPS, xmm7, Dst());
		VifMergeLanesKeepSource(valueReg, xmm6, rowLanes);
		VifMergeLanesKeepSource(valueReg, ColRegister(row), colLanes);
		VifMergeLanesKeepSource(valueReg, xmm7, keptLanes);
	}
	if (m_mode && dataLanes)
	{
		if (dataLanes == 15)
		{
			EmitSimdOpRegReg(Simd::PADDD, valueReg, xmm6);
			if (m_mode == 2)
				EmitMovapsRegReg(Simd::MOVAPS, xmm6, valueReg);
		}
		else
		{
			// xmm7 is free once the kept lanes are merged. It becomes ROW in the data lanes and
			// zero elsewhere, so the add leaves the other lanes alone.
			EmitSimdOpRegReg(Simd::PXOR, xmm7, xmm7);
			VifMergeLanesKeepSource(xmm7, xmm6, dataLanes);
			EmitSimdOpRegReg(Simd::PADDD, valueReg, xmm7);
			if (m_mode == 2)
				VifMergeLanesKeepSource(xmm6, valueReg, dataLanes);
		}
	}
	EmitMovapsStore(Simd::MOVAPS, Dst(), valueReg);
}

// Mode 2 accumulates ROW in xmm6 across the vectors, so a single store before the return is
// enough.
void VifUnpackSSE_Recompiler::EmitRowWriteBack()
{
	EmitMovapsStore(Simd::MOVAPS, ptr[m_unit.vif->row], xmm6);
	if (DevelLogEnabled)
		DevConsole.WriteLine("nVif: writing back row reg! [doMode = 2]");
}

namespace
{
// Brings a displacement back into the one-byte range, moving the rest into the base register.
void KeepDisplacementSmall(s32& disp, const x86Reg32& base)
{
	if (disp < 128)
		return;
	// Steps of 240 preserve the destination's 16-byte alignment and end between -112 and 127: 128
	// becomes -112 with 240 added to the register. The emitted ADD precedes the accesses that use
	// the new displacement, so addresses do not change.
	s32 moved = 0;
	while (disp >= 128)
	{
		disp -= 240;
		moved += 240;
	}
	EmitGroup1RegImm(G1::ADD, base, moved);
}
} // namespace

// With CL 4 and WL 2 the vectors go to offsets 0, 16, 64 and 80. With CL 1 and WL 4 the source
// advances after the first of every four writes only.
void VifUnpackSSE_Recompiler::EmitBlock()
{
	u32 n = m_key.num ? m_key.num : 256;
	const u32 format = m_key.upkType & 15;
	const u32 cl = m_key.cl, wl = m_key.wl;
	u32 blockSize = m_filling ? cl : wl;
	u32 cycleSize = m_filling ? wl : cl;
	u32 rowsInUse = wl;
	if (cl == 0 && wl == 0)
	{
		// Consecutive writes whose cycle counter never wraps, as the interpreted loops count it.
		blockSize = cycleSize = n;
		rowsInUse = n;
	}
	rowsInUse = std::min<u32>(rowsInUse, 4);

	bool anyRowField = false;
	bool colRows[4] = {};
	for (u32 row = 0; row < rowsInUse; ++row)
	{
		anyRowField |= LanesWithField(row, 1) != 0;
		colRows[row] = LanesWithField(row, 2) != 0;
	}
	const bool anyCol = colRows[0] || colRows[1] || colRows[2] || colRows[3];
	if ((doMask && anyRowField) || m_mode)
		EmitMovapsLoad(Simd::MOVAPS, xmm6, ptr[m_unit.vif->row]);
	if (doMask && anyCol)
	{
		EmitMovapsLoad(Simd::MOVAPS, xmm2, ptr[m_unit.vif->col]);
		// Spreads one COL word over a whole register, for row 2 with selector 0xAA. Row 0 must
		// come last because its result overwrites xmm2, the source of the others.
		for (u32 row = 1; row < 4; ++row)
			if (colRows[row])
				EmitSimdOpRegRegImm8(Simd::PSHUFD, ColRegister(row), xmm2, static_cast<u8>(row * 0x55));
		if (colRows[0])
			EmitSimdOpRegRegImm8(Simd::PSHUFD, xmm2, xmm2, 0x00);
	}

	const u32 size = UnpackFormatSize[format];
	m_cycle = 0;
	while (n > 0)
	{
		KeepDisplacementSmall(srcDisp, edx);
		KeepDisplacementSmall(dstDisp, ecx);
		if (m_cycle < blockSize || m_filling)
		{
			xUnpack(static_cast<int>(format));
			StoreDest();
			dstDisp += 16;
			if (m_cycle < blockSize)
				srcDisp += static_cast<s32>(size);
			--n;
			++m_cycle;
			// Plain stores rotate through all eight registers. Otherwise xmm2 to xmm7 are taken by
			// COL, ROW and a temporary, so the pair has to stay xmm0 and xmm1.
			if (IsPlainStore())
			{
				valueReg = x86RegXMM((valueReg.Id + 1) & 7);
				scratchReg = x86RegXMM((scratchReg.Id + 1) & 7);
			}
			if (m_cycle == cycleSize)
				m_cycle = 0;
		}
		else
		{
			// A skip writes nothing and leaves n alone. With equal sizes the wrap above resets the
			// cycle first, so this branch is not reached.
			dstDisp += static_cast<s32>((cycleSize - blockSize) * 16);
			m_cycle = 0;
		}
	}
	if (m_mode == 2)
		EmitRowWriteBack();
	EmitRet();
}

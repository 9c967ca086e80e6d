#include "VIF/VifUnpack.h"

#include "x86/VifUnpackSSE.h"

#include "VU/VuMicro.h"
#include "VU/VuRegisters.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <utility>

VifWorkerUnpackFn vif1QueueWorkerUnpack = nullptr;

VifUnpackUnit vifUnpackUnit(int idx)
{
	return {idx,        &vifStates[idx],     &vifRegs(idx),
			&nVif[idx], vuRegs[idx].dataMem, idx ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize};
}

// --------------------------------------------------------------------------------------
//  The per-vector C++ routines
// --------------------------------------------------------------------------------------
namespace
{
__fi u32 Load32(const u8* p)
{
	u32 v;
	std::memcpy(&v, p, 4);
	return v;
}
__fi u16 Load16(const u8* p)
{
	u16 v;
	std::memcpy(&v, p, 2);
	return v;
}

// Element k at src, widened by USN.
template <bool Usn, u32 Vl>
__fi u32 Element(const u8* src, u32 k)
{
	if constexpr (Vl == 0)
		return Load32(src + 4 * k);
	else if constexpr (Vl == 1)
		return Usn ? Load16(src + 2 * k) : static_cast<u32>(static_cast<s32>(static_cast<s16>(Load16(src + 2 * k))));
	else
		return Usn ? src[k] : static_cast<u32>(static_cast<s32>(static_cast<s8>(src[k])));
}

template <bool Usn, u32 Format>
__fi void Decode(const u8* src, u32 (&out)[4])
{
	if constexpr (Format == 15)
	{
		const u32 w = Load16(src);
		out[0] = (w & 0x1F) << 3;
		out[1] = ((w >> 5) & 0x1F) << 3;
		out[2] = ((w >> 10) & 0x1F) << 3;
		out[3] = ((w >> 15) & 1) << 7;
	}
	else
	{
		constexpr u32 vn = Format >> 2, vl = Format & 3;
		if constexpr (vn == 0)
			out[0] = out[1] = out[2] = out[3] = Element<Usn, vl>(src, 0);
		else if constexpr (vn == 1)
		{
			out[0] = out[2] = Element<Usn, vl>(src, 0);
			out[1] = out[3] = Element<Usn, vl>(src, 1);
		}
		else // V3 and V4 read four elements; V3's fourth is whatever follows its three.
			for (u32 k = 0; k < 4; ++k)
				out[k] = Element<Usn, vl>(src, k);
	}
}

template <u32 Mode, bool Usn, bool DoMask, u32 Format>
void UnpackRoutine(const VifUnpackUnit& unit, u32* dest, const u8* src)
{
	u32 value[4];
	Decode<Usn, Format>(src, value);
	VifState& vif = *unit.vif;
	const u32 row = std::min<u32>(vif.cl, 3);
	const u32 mask = DoMask ? unit.regs->mask.value : 0;
	for (u32 lane = 0; lane < 4; ++lane)
	{
		switch ((mask >> (row * 8 + lane * 2)) & 3)
		{
			case 0:
			{
				u32 v = value[lane];
				if constexpr (Format != 15 && Mode == 1)
					v += vif.row[lane];
				else if constexpr (Format != 15 && Mode == 2)
					v = vif.row[lane] += v;
				dest[lane] = v;
				break;
			}
			case 1: dest[lane] = vif.row[lane]; break;
			case 2: dest[lane] = vif.col[row]; break;
			default: break; // kept
		}
	}
}

// Entry MODE x 64 + USN x 32 + m x 16 + format. 32-bit formats share one routine for both USN values, V4-5 one for
// every MODE and USN, and V3 uses the V4 routine of its element width (only the bytes consumed differ).
template <u32 Index>
constexpr UnpackRoutineFn MakeRoutineEntry()
{
	constexpr u32 mode = Index / 64, usn = (Index / 32) & 1, m = (Index / 16) & 1, format = Index & 15;
	if constexpr (UnpackFormatSize[format] == 0)
		return nullptr;
	else if constexpr (format == 15)
		return &UnpackRoutine<0, false, m != 0, 15>;
	else if constexpr ((format >> 2) == 2)
		return &UnpackRoutine < mode, (format & 3) != 0 && usn, m != 0, format + 4 > ;
	else
		return &UnpackRoutine < mode, (format & 3) != 0 && usn, m != 0, format > ;
}

template <size_t... I>
constexpr std::array<UnpackRoutineFn, sizeof...(I)> MakeRoutineTable(std::index_sequence<I...>)
{
	return {MakeRoutineEntry<I>()...};
}

constexpr std::array<UnpackRoutineFn, 3 * 2 * 2 * 16> UnpackRoutineTable =
	MakeRoutineTable(std::make_index_sequence<3 * 2 * 2 * 16>());

// MODE 3 acts as MODE 1.
__fi u32 ModeRow(u32 mode)
{
	mode &= 3;
	return mode == 3 ? 1 : mode;
}

// --------------------------------------------------------------------------------------
//  The loops
// --------------------------------------------------------------------------------------
// Writes the vectors NUM still counts, one routine call each, wrapping at the end of VU memory. Sse: the generated
// MODE 0 routines; otherwise the C++ routine of the unpack's MODE.
template <bool Filling, bool Sse>
void UnpackLoop(const VifUnpackUnit& unit, const u8* src)
{
	VifState& vif = *unit.vif;
	VifRegisters& regs = *unit.regs;
	const u32 cl = regs.cycle.value.cl, wl = regs.cycle.value.wl;
	const u32 format = vif.tagCmd & 15;
	const bool doMask = (vif.tagCmd >> 4) & 1;
	const bool usn = vif.usn & 1;
	const u32 size = UnpackFormatSize[format];
	const u32 memMask = unit.vuMemSize - 16;

	UnpackRoutineFn routine = nullptr;
	if constexpr (Sse)
	{
		VifUnpackSSE_GenerateAll();
		if (doMask)
			vifBuildMaskTables(unit);
	}
	else
		routine = UnpackRoutineTable[ModeRow(regs.mode.value) * 64 + usn * 32 + (vif.tagCmd & 0x1F)];
	const u32 skip = Filling ? 0 : (cl - wl) * 16;

	while (regs.num.value > 0)
	{
		u8* dest = unit.vuMem + (vif.tagAddr & memMask);
		if constexpr (Sse)
			vifSseRoutine(usn, doMask, format, std::min<u32>(vif.cl, 3))(&unit.nv->masks, src, dest);
		else
			routine(unit, reinterpret_cast<u32*>(dest), src);
		vif.tagAddr += 16;
		--regs.num.value;
		++vif.cl;
		if constexpr (Filling)
		{
			if (vif.cl <= cl)
				src += size;
			if (vif.cl == wl)
				vif.cl = 0;
		}
		else
		{
			src += size;
			if (vif.cl == wl)
			{
				vif.tagAddr += skip;
				vif.cl = 0;
			}
		}
	}
}

using UnpackLoopFn = void (*)(const VifUnpackUnit& unit, const u8* src);

// Indexed by filling + 2 x (MODE is not 0): UnpackLoopSkipSse, UnpackLoopFillSse, UnpackLoopSkip, UnpackLoopFill.
constexpr UnpackLoopFn UnpackLoopTable[4] = {&UnpackLoop<false, true>, &UnpackLoop<true, true>,
											 &UnpackLoop<false, false>, &UnpackLoop<true, false>};

// Formats 3, 7 and 11 have no routine on any path; such an UNPACK writes nothing. Reported once per VIF and format.
void ReportInvalidFormat(int idx, u32 format)
{
	static std::atomic<u32> reported{0};
	const u32 bit = 1u << (idx * 16 + format);
	if (!(reported.fetch_or(bit) & bit))
		Console.Error("Vif%d: UNPACK of the invalid format %u writes nothing", idx, format);
}

void FinishUnpack(VifState& vif, VifRegisters& regs)
{
	vif.tagSize = 0;
	vif.cmd = 0;
	regs.num.value = 0;
}
} // namespace

UnpackRoutineFn vifUnpackRoutine(u32 mode, bool usn, u32 cmdLow5)
{
	return UnpackRoutineTable[ModeRow(mode) * 64 + usn * 32 + (cmdLow5 & 0x1F)];
}

void vifBuildMaskTables(const VifUnpackUnit& unit)
{
	VifMaskTables& t = unit.nv->masks;
	const u32 mask = unit.regs->mask.value;
	const VifState& vif = *unit.vif;
	for (u32 row = 0; row < 4; ++row)
		for (u32 lane = 0; lane < 4; ++lane)
		{
			const u32 field = (mask >> (row * 8 + lane * 2)) & 3;
			t.keep[row][lane] = field == 0 ? 0xFFFFFFFFu : 0;
			t.protect[row][lane] = field == 3 ? 0xFFFFFFFFu : 0;
			t.fill[row][lane] = field == 1 ? vif.row[lane] : field == 2 ? vif.col[row] : 0;
		}
}

void vifBuildUnpackKey(const VifUnpackUnit& unit, UnpackBlockKey& key)
{
	const VifState& vif = *unit.vif;
	const VifRegisters& regs = *unit.regs;
	const u32 cl = regs.cycle.value.cl, wl = regs.cycle.value.wl;
	const bool doMask = (vif.tagCmd >> 4) & 1;
	key = {};
	key.num = static_cast<u8>(regs.num.value);
	key.upkType = static_cast<u8>((vif.usn & 1) << 5 | (vif.tagCmd & 0x1F));
	key.mode = static_cast<u8>(regs.mode.value & 3);
	key.cl = static_cast<u8>(cl);
	key.mask = (doMask || cl < wl) ? regs.mask.value : 0;
	key.wl = static_cast<u8>(wl);
}

u32 vifUnpackSpanVectors(const VifRegisters& regs, u32 n)
{
	if (!n)
		n = 256;
	const u32 cl = regs.cycle.value.cl, wl = regs.cycle.value.wl;
	if (wl == 0 || cl <= wl)
		return n; // consecutive, or filling
	return n + ((n - 1) / wl) * (cl - wl);
}

void vifUnpackExecute(const VifUnpackUnit& unit, const u8* src, VifUnpackPath path)
{
	const VifState& vif = *unit.vif;
	const VifRegisters& regs = *unit.regs;
	if (path == VifUnpackPath::Normal || path == VifUnpackPath::Compiled)
	{
		// The routine is found (or compiled and cached) for every unpack; it runs when the whole destination span
		// lies inside VU memory, and the loops write a span that wraps.
		const u32 start = vif.tagAddr & (unit.vuMemSize - 16);
		const u32 span = vifUnpackSpanVectors(regs, regs.num.value);
		vifBuildUnpackKey(unit, unit.nv->key);
		const nVifBlockFn routine = nVifGetRoutine(unit);
		if (path == VifUnpackPath::Compiled || start + span * 16 <= unit.vuMemSize)
		{
			routine(unit.vuMem + start, src);
			return;
		}
	}
	const bool filling = regs.cycle.value.cl < regs.cycle.value.wl;
	if (path == VifUnpackPath::Reference)
		(filling ? &UnpackLoop<true, false> : &UnpackLoop<false, false>)(unit, src);
	else
		UnpackLoopTable[filling + 2 * (ModeRow(regs.mode.value) != 0)](unit, src);
}

// --------------------------------------------------------------------------------------
//  Setup and data pass
// --------------------------------------------------------------------------------------
void vifBeginUnpack(int idx)
{
	VifState& vif = vifStates[idx];
	VifRegisters& regs = vifRegs(idx);
	const u32 code = regs.code.value;
	const u32 cl = regs.cycle.value.cl, wl = regs.cycle.value.wl;
	if (wl == 0 && cl != 0)
	{
		vif.cmd = 0; // the words that follow are VIFcodes
		return;
	}
	vif.usn = (code >> 14) & 1;
	u32 n = (code >> 16) & 0xFF;
	if (!n)
		n = 256;
	regs.num.value = n;

	const u32 b = UnpackFormatSize[vif.cmd & 15];
	if (wl <= cl)
		vif.tagSize = (n * b + 3) / 4;
	else
		vif.tagSize = (((n / wl) * cl + std::min(n % wl, cl)) * b + 3) / 4;

	if (idx == 0)
		vif.tagAddr = (code & 0xFF) * 16;
	else
		vif.tagAddr = ((code + ((code & 0x8000) ? regs.tops.value : 0)) & 0x3FF) * 16;
	vif.cl = 0;
	vif.tagCmd = vif.cmd;
}

u32 nVifRunUnpack(int idx, const u32* data)
{
	const VifUnpackUnit unit = vifUnpackUnit(idx);
	VifState& vif = *unit.vif;
	VifRegisters& regs = *unit.regs;
	nVifStruct& nv = *unit.nv;
	const u8* bytes = reinterpret_cast<const u8*>(data);
	const u32 words = std::min(vif.tagSize, vif.packetSize);
	const u32 format = vif.tagCmd & 15;
	const u32 size = UnpackFormatSize[format];

	// The partial buffer holds at most one whole unpack (4096 bytes); a count beyond that (a damaged state) is
	// treated as empty rather than written past.
	if (nv.buffered < 0 || nv.buffered + words * 4 > 4096)
		nv.buffered = 0;

	if (words < vif.tagSize)
	{
		// The data continue in a later transfer: keep them and count NUM down roughly for the vectors received.
		std::memcpy(nv.buffer + nv.buffered, bytes, words * 4);
		nv.buffered += static_cast<s32>(words * 4);
		vif.tagSize -= words;
		u32 received = words * 4;
		const u32 cl = regs.cycle.value.cl, wl = regs.cycle.value.wl;
		if (!size)
			return words; // only a damaged state gets here
		if (cl >= wl)
			regs.num.value -= std::min(regs.num.value, received / size);
		else if (cl > 0)
		{
			const u32 vectors = received / size;
			const u32 guess = regs.num.value - (vectors / cl) * (wl - cl) - vectors;
			while (received >= size && regs.num.value > 0)
			{
				++vif.cl;
				--regs.num.value;
				if (vif.cl <= cl)
					received -= size;
				else if (vif.cl == wl)
					vif.cl = 0;
			}
			if (DevelLogEnabled)
				DevConsole.WriteLine("Fill!! Partial num left = %x, guessed %x", regs.num.value, guess);
		}
		return words;
	}

	const u8* src = bytes;
	u32 total = words * 4;
	if (nv.buffered)
	{
		std::memcpy(nv.buffer + nv.buffered, bytes, words * 4);
		nv.buffered += static_cast<s32>(words * 4);
		src = nv.buffer;
		total = static_cast<u32>(nv.buffered);
		vif.cl = 0;
		const u32 n = (regs.code.value >> 16) & 0xFF;
		regs.num.value = n ? n : 256;
	}

	if (!size)
		ReportInvalidFormat(idx, format);
	else if (idx == 1 && vif1QueueWorkerUnpack && vuThreadInUse())
		vif1QueueWorkerUnpack(vif, regs, src, total);
	else
		vifUnpackExecute(unit, src);

	FinishUnpack(vif, regs);
	nv.buffered = 0;
	return words;
}

void nVifRunUnpackWorker(VifState& vif, VifRegisters& regs, const u8* data)
{
	const VifUnpackUnit unit = {1, &vif, &regs, &nVif[1], vuRegs[1].dataMem, VuMemory::Vu1DataSize};
	if (vifFormatIsValid(vif.tagCmd))
		vifUnpackExecute(unit, data);
	FinishUnpack(vif, regs);
}

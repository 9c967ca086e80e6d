// The recompiler's loads and stores against the interpreter: edge values with the base constant or in
// memory, values that only a cached copy holds, the unaligned forms, a handler page that logs what
// reaches it, and the FPU and VU0 transfers.

#include "KitTestSupport.h"

#include "Config.h"
#include "EE/Cop0.h"
#include "EE/R5900.h"
#include "Hw/EeHwRegs.h"
#include "Memory/EeMemory.h"
#include "Memory/EeMemoryMap.h"
#include "Memory/vtlb.h"
#include "VU/VuRegisters.h"
#include "x86/EeRecompiler.h"
#include "x86/RecSlotAllocator.h"

#include "ConsoleCapture.h"
#include "EeTestMemory.h"

#include "emitter/x86emitter.h"

#include <cstdio>
#include <functional>

using DiffKit::Engine;
using DiffKit::Snapshot;
using namespace x86Emitter;

namespace
{
constexpr u32 Data = 0x00080000;
constexpr u32 HandlerPage = 0x04000000;
constexpr u64 Upper = 0x0123456789ABCDEFull; // bits 64-127 of a load's target: kept

// ---- a handler page that logs every access ------------------------------------------------------------
std::vector<std::string> s_events;
// Handler calls that found the stack off the 16-byte alignment the ABI gives a call (a local aligned so shows it).
int s_misalignedCalls = 0;

void Log(const char* kind, u32 address, const char* value = "")
{
	alignas(16) volatile u8 probe[16] = {};
	if (reinterpret_cast<uptr>(&probe[0]) & 15)
		++s_misalignedCalls;
	// Handlers may use every XMM and MMX register: generated code must have nothing left in them.
	__asm__ volatile("xorps %%xmm0, %%xmm0\n\txorps %%xmm1, %%xmm1\n\txorps %%xmm2, %%xmm2\n\txorps %%xmm3, %%xmm3\n\t"
					 "xorps %%xmm4, %%xmm4\n\txorps %%xmm5, %%xmm5\n\txorps %%xmm6, %%xmm6\n\txorps %%xmm7, %%xmm7\n\t"
					 "pxor %%mm0, %%mm0\n\tpxor %%mm1, %%mm1\n\tpxor %%mm2, %%mm2\n\tpxor %%mm3, %%mm3\n\t"
					 "pxor %%mm4, %%mm4\n\tpxor %%mm5, %%mm5\n\tpxor %%mm6, %%mm6\n\tpxor %%mm7, %%mm7\n\temms"
					 :
					 :
					 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "mm0", "mm1", "mm2", "mm3",
					   "mm4", "mm5", "mm6", "mm7");
	char line[96];
	std::snprintf(line, sizeof(line), "%s %08X%s%s", kind, address, *value ? " " : "", value);
	s_events.push_back(line);
}
std::string Hex(u64 v, int digits)
{
	char s[20];
	std::snprintf(s, sizeof(s), "%0*llX", digits, static_cast<unsigned long long>(v));
	return s;
}

// Reads give values with the sign bit set, so that the extensions show.
__jitcallable u8 __fastcall Read8(u32 a)
{
	Log("R8", a);
	return static_cast<u8>(0x80 | (a & 0xF));
}
__jitcallable u16 __fastcall Read16(u32 a)
{
	Log("R16", a);
	return static_cast<u16>(0x8000 | (a & 0xFF));
}
__jitcallable u32 __fastcall Read32(u32 a)
{
	Log("R32", a);
	return 0xF0000000u | (a & 0xFFFF);
}
__jitcallable void __fastcall Read64(u32 a, u64* out)
{
	Log("R64", a);
	*out = 0x8877665544332211ull + (a & 0xFFF);
}
__jitcallable void __fastcall Read128(u32 a, u128* out)
{
	Log("R128", a);
	out->lo = 0xA1A2A3A4A5A6A7A8ull + (a & 0xFFF);
	out->hi = 0xB1B2B3B4B5B6B7B8ull;
}
__jitcallable void __fastcall Write8(u32 a, u8 v)
{
	Log("W8", a, Hex(v, 2).c_str());
}
__jitcallable void __fastcall Write16(u32 a, u16 v)
{
	Log("W16", a, Hex(v, 4).c_str());
}
__jitcallable void __fastcall Write32(u32 a, u32 v)
{
	Log("W32", a, Hex(v, 8).c_str());
}
__jitcallable void __fastcall Write64(u32 a, const u64* v)
{
	Log("W64", a, Hex(*v, 16).c_str());
}
__jitcallable void __fastcall Write128(u32 a, const u128* v)
{
	Log("W128", a, (Hex(v->hi, 16) + "_" + Hex(v->lo, 16)).c_str());
}

// Maps the logging routines at a physical page, seen at the same virtual address.
void MapLoggingPage(u32 physical)
{
	const vtlbHandlerId id =
		vtlbRegisterHandler({Read8, Read16, Read32, Read64, Read128, Write8, Write16, Write32, Write64, Write128});
	vtlbMapHandler(id, physical, 0x1000);
	vtlbMapVirtual(physical, physical, 0x1000);
}

// ---- a handler page that answers every access with a TLB miss, as the map's unserved widths do ---------
constexpr u32 MissPage = 0x05000000;

void MapMissPage()
{
	const vtlbHandlerId id = vtlbRegisterHandler(eeTlbMissRoutines());
	vtlbMapHandler(id, MissPage, 0x1000);
	vtlbMapVirtual(MissPage, MissPage, 0x1000);
}

// ---- where a value sits while the block is compiled ---------------------------------------------------
enum class Place
{
	Constant, // the base register: a compile-time constant
	Memory,   // the register file only
	Xmm,      // a dirty XMM copy, the register file poisoned
	Mmx,      // a dirty MMX copy, the register file's low half poisoned
};
const char* Name(Place p)
{
	static const char* const names[] = {"constant", "memory", "xmm", "mmx"};
	return names[static_cast<int>(p)];
}

// "pcpyld $0, $r, $r", "pcpyud $0, $r, $r" and "pexeh $0, $r" change nothing on the interpreter; on the
// recompiler they are overridden to put GPR r (s_placed[r], in an XMM or MMX copy as s_cacheKind says),
// FPR r (s_placedFpr[r]) or VU0's VF r (s_placedVf[r]) into a dirty cached copy, so that only the copy
// knows the value.
alignas(16) u128 s_placed[32];
Place s_cacheKind = Place::Xmm;
alignas(16) u32 s_placedFpr[32][4];
alignas(16) u128 s_placedVf[32];
constexpr u64 Poison = 0xDEADBEEFDEADBEEFull;

void PlaceInCache()
{
	const int r = static_cast<int>(eeOpRs(cpuRegs.code));
	if (s_cacheKind == Place::Xmm)
	{
		const int slot = xmmGprSlotAlloc(r, SlotModeRead);
		EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(slot), ptr128[&s_placed[r]]);
		recSlots.xmmSlots[slot].mode |= SlotModeWrite;
		for (int w = 0; w < 4; ++w)
			EmitMovMemImm(ptr32[&cpuRegs.gpr[r].UL[w]], static_cast<s32>(Poison));
	}
	else
	{
		const int slot = mmxSlotAlloc(r, SlotModeRead);
		EmitMovqLoad(x86RegMMX(slot), ptr64[&s_placed[r]]);
		recSlots.mmxSlots[slot].mode |= SlotModeWrite;
		for (int w = 0; w < 2; ++w)
			EmitMovMemImm(ptr32[&cpuRegs.gpr[r].UL[w]], static_cast<s32>(Poison));
	}
}

void PlaceFprInCache()
{
	const int r = static_cast<int>(eeOpRt(cpuRegs.code));
	const int slot = xmmFprSlotAlloc(-1, r, SlotModeRead);
	EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(slot), ptr128[s_placedFpr[r]]);
	recSlots.xmmSlots[slot].mode |= SlotModeWrite;
	EmitMovMemImm(ptr32[&fpuRegs.regs[r]], static_cast<s32>(Poison));
}

void PlaceVfInCache()
{
	const int r = static_cast<int>(eeOpRt(cpuRegs.code));
	const int slot = xmmSlotAllocVuVf(-1, r, SlotModeRead);
	EmitMovapsLoad(Simd::MOVAPS, x86RegXMM(slot), ptr128[&s_placedVf[r]]);
	recSlots.xmmSlots[slot].mode |= SlotModeWrite;
	for (int w = 0; w < 4; ++w)
		EmitMovMemImm(ptr32[&vuRegs[0].VF[r].UL[w]], static_cast<s32>(Poison));
}

// A register set to a 32-bit value (bit 31 clear) by ops the recompiler folds into a constant: ORI and
// sixteen doublings with ADDU.
std::string Place32(u32 reg, u32 value)
{
	const std::string r = "$" + std::to_string(reg);
	std::string s = "ori " + r + ", $0, " + std::to_string(value >> 16) + "\n\t";
	for (int i = 0; i < 16; ++i)
		s += "addu " + r + ", " + r + ", " + r + "\n\t";
	return s + "ori " + r + ", " + r + ", " + std::to_string(value & 0xFFFF) + "\n\t";
}

// The base register $4 holding the address, placed as asked; $28 is the data window.
std::string Base(u32 address, Place place, u32 reg = 4)
{
	std::string s = Place32(28, Data);
	if (place == Place::Constant)
		return s + Place32(reg, address);
	char spill[96];
	std::snprintf(spill, sizeof(spill), "sw $1, 0x7ff0($28)\n\tlw $%u, 0x7ff0($28)\n\t", reg);
	s += Place32(1, address) + spill;
	if (place == Place::Xmm || place == Place::Mmx)
	{
		s_placed[reg].lo = address;
		s_placed[reg].hi = Upper;
		s += "pcpyld $0, $" + std::to_string(reg) + ", $" + std::to_string(reg) + "\n\t";
	}
	return s;
}

class LoadStoreTest : public KitTest::Fixture
{
protected:
	void SetUp() override
	{
		Fixture::SetUp();
		Override("PCPYLD", PlaceInCache);
		Override("PCPYUD", PlaceFprInCache);
		Override("PEXEH", PlaceVfInCache);
	}

	// Runs the body on both engines, each after the same set-up, and expects equal results and equal handler
	// logs. The recompiler's snapshot is returned; the logs are in m_events and VU0's VF registers in m_vf.
	Snapshot RunBoth(const std::string& body, const std::function<void(Engine)>& setUp = {})
	{
		const std::vector<uint8_t> program = KitTest::Build(body);
		Snapshot runs[2];
		std::vector<std::string> events[2];
		for (Engine engine : {Engine::Interpreter, Engine::Recompiler})
		{
			const int i = engine == Engine::Recompiler;
			{
				ConsoleCapture quiet;
				DiffKit::Load(engine, program, DiffKit::Options{});
			}
			if (setUp)
				setUp(engine);
			s_events.clear();
			runs[i] = DiffKit::Resume(engine, DiffKit::Options{});
			events[i] = s_events;
			std::memcpy(m_vf[i], vuRegs[0].VF, sizeof(m_vf[i]));
		}
		EXPECT_TRUE(runs[1].reachedSentinel) << runs[1].exception << "\n" << body;
		EXPECT_EQ(DiffKit::Compare(runs[0], runs[1]), "") << body;
		EXPECT_EQ(events[0], events[1]) << body;
		EXPECT_EQ(std::memcmp(m_vf[0], m_vf[1], sizeof(m_vf[0])), 0) << body;
		m_events = events[1];
		return runs[1];
	}

	std::vector<std::string> m_events;
	VuVector m_vf[2][32];
};

// RAM words at Data, and $3/$5 with known values in both halves.
void FillData(std::initializer_list<u32> words)
{
	u32 a = Data;
	for (u32 w : words)
	{
		EeTestMemory::Write32(a, w);
		a += 4;
	}
	for (u32 r : {2u, 3u, 4u, 5u})
		cpuRegs.gpr[r].UD[1] = Upper;
	cpuRegs.gpr[3].UD[0] = 0xAAAABBBBCCCCDDDDull;
	cpuRegs.gpr[5].UD[0] = 0xAAAABBBBCCCCDDDDull;
	cpuRegs.gpr[5].UD[1] = 0xEEEEFFFF00001111ull;
}

TEST_F(LoadStoreTest, LoadsExtendAndMaskAsTheInterpreterDoes)
{
	struct Case
	{
		const char* op;
		u64 lo, hi; // $2 afterwards
	};
	const Case cases[] = {
		{"lb $2, 3($4)", 0xFFFFFFFFFFFFFF80ull, Upper},
		{"lbu $2, 3($4)", 0x80, Upper},
		{"lh $2, 2($4)", 0xFFFFFFFFFFFF8000ull, Upper},
		{"lhu $2, 2($4)", 0x8000, Upper},
		{"lw $2, 0($4)", 0xFFFFFFFF80000000ull, Upper},
		{"lwu $2, 0($4)", 0x0000000080000000ull, Upper},
		{"ld $2, 0($4)", 0x1111222280000000ull, Upper},
		// The low four address bits are cleared: the 16 bytes at Data.
		{"lq $2, 8($4)", 0x1111222280000000ull, 0x5555666633334444ull},
		// A load into r0 reads and keeps r0 zero; $2 is untouched.
		{"lw $0, 0($4)", 0, Upper},
		{"ld $0, 0($4)", 0, Upper},
		{"lq $0, 0($4)", 0, Upper},
	};
	for (Place place : {Place::Constant, Place::Memory, Place::Xmm, Place::Mmx})
		for (const Case& c : cases)
		{
			s_cacheKind = place;
			const Snapshot s = RunBoth(Base(Data, place) + c.op,
									   [](Engine) {
										   FillData({0x80000000, 0x11112222, 0x33334444, 0x55556666});
									   });
			const bool r0 = std::string(c.op).find("$0,") != std::string::npos;
			EXPECT_EQ(s.gpr[0].lo, 0u);
			EXPECT_EQ(s.gpr[0].hi, 0u);
			if (!r0)
			{
				EXPECT_EQ(s.gpr[2].lo, c.lo) << c.op << " " << Name(place);
				EXPECT_EQ(s.gpr[2].hi, c.hi) << c.op << " " << Name(place);
			}
		}
}

TEST_F(LoadStoreTest, StoresWriteTheirWidthWhereverTheValueIs)
{
	struct Case
	{
		const char* op;
		u32 words[4]; // at Data afterwards
	};
	const Case cases[] = {
		{"sb $5, 1($4)", {0x9999DD99, 0x99999999, 0x99999999, 0x99999999}},
		{"sh $5, 2($4)", {0xDDDD9999, 0x99999999, 0x99999999, 0x99999999}},
		{"sw $5, 0($4)", {0xCCCCDDDD, 0x99999999, 0x99999999, 0x99999999}},
		{"sd $5, 0($4)", {0xCCCCDDDD, 0xAAAABBBB, 0x99999999, 0x99999999}},
		{"sq $5, 8($4)", {0xCCCCDDDD, 0xAAAABBBB, 0x00001111, 0xEEEEFFFF}},
		{"sw $0, 4($4)", {0x99999999, 0x00000000, 0x99999999, 0x99999999}},
		{"sq $0, 0($4)", {0, 0, 0, 0}},
	};
	struct Where
	{
		Place base;
		Place value; // of $5: memory, or a cached copy
	};
	const Where wheres[] = {
		{Place::Constant, Place::Memory}, {Place::Memory, Place::Memory}, {Place::Constant, Place::Xmm},
		{Place::Memory, Place::Xmm},      {Place::Constant, Place::Mmx},  {Place::Mmx, Place::Memory},
	};
	for (const Where& w : wheres)
		for (const Case& c : cases)
		{
			std::string body = Base(Data, w.base);
			if (w.value != Place::Memory)
				body += "pcpyld $0, $5, $5\n\t";
			s_cacheKind = w.base == Place::Mmx ? Place::Mmx : w.value;
			s_placed[5].lo = 0xAAAABBBBCCCCDDDDull;
			s_placed[5].hi = 0xEEEEFFFF00001111ull;
			RunBoth(body + c.op, [](Engine) { FillData({0x99999999, 0x99999999, 0x99999999, 0x99999999}); });
			for (u32 k = 0; k < 4; ++k)
				EXPECT_EQ(EeTestMemory::Read32(Data + k * 4), c.words[k])
					<< c.op << " word " << k << ", base " << Name(w.base) << ", value " << Name(w.value);
		}
}

// RAM through the kernel segments, through a kuseg page the TLB points elsewhere, and through the identity
// view: every width reads and writes the same bytes as the interpreter, whichever path the address takes.
TEST_F(LoadStoreTest, EveryViewOfRamReachesTheSameBytes)
{
	constexpr u32 Page = 0x00090000, Other = 0x000A0000;
	struct Case
	{
		u32 base;      // virtual address of the accesses
		bool remapped; // Page's virtual page shown onto Other
		u32 physical;  // where they land
	};
	const Case cases[] = {
		{Page, false, Page}, {0x80000000u | Page, false, Page},    {0xA0000000u | Page, false, Page},
		{Page, true, Other}, {Page + 0x1000, true, Page + 0x1000}, // the next page is still the identity view
	};
	const std::string accesses = "lw $2, 0($4)\n\tlhu $3, 4($4)\n\tlb $5, 7($4)\n\t"
								 "sw $2, 8($4)\n\tsh $3, 12($4)\n\tsb $5, 15($4)";
	for (const Case& c : cases)
	{
		RunBoth(Base(c.base, Place::Memory) + accesses,
				[&](Engine)
				{
					for (u32 a : {Page, Other, Page + 0x1000})
					{
						EeTestMemory::Write32(a, 0x80000000u | a >> 12);
						EeTestMemory::Write32(a + 4, 0x0000F000u | a >> 12);
						EeTestMemory::Write32(a + 8, 0);
						EeTestMemory::Write32(a + 12, 0);
					}
					EeTestMemory::Write32(c.physical + 4, 0x81000000u | EeTestMemory::Read32(c.physical + 4));
					if (c.remapped)
						vtlbMapVirtual(Other, Page, 0x1000);
				});
		const u32 tag = c.physical >> 12;
		EXPECT_EQ(EeTestMemory::Read32(c.physical + 8), 0x80000000u | tag) << std::hex << c.base;
		EXPECT_EQ(EeTestMemory::Read32(c.physical + 12), 0x8100F000u | tag) << std::hex << c.base;
		for (u32 a : {Page, Other, Page + 0x1000})
		{
			if (a != c.physical)
			{
				EXPECT_EQ(EeTestMemory::Read32(a + 8), 0u) << std::hex << c.base << " wrote " << a;
			}
		}
	}
}

// Code compiled while a kuseg page is RAM's identity view follows the TLB when it later points the page
// elsewhere, and back: the compiled accesses test the view at run time.
TEST_F(LoadStoreTest, CompiledAccessesFollowALaterChangeOfTheTlb)
{
	constexpr u32 Page = 0x00090000, Other = 0x000A0000;
	{
		ConsoleCapture quiet;
		DiffKit::Load(Engine::Recompiler,
					  KitTest::Build(Base(Page, Place::Memory) + "lw $2, 0($4)\n\tsb $2, 4($4)\n\tsw $2, 8($4)"),
					  DiffKit::Options{});
	}
	// The whole of kuseg's RAM is the view, and the compiled accesses compare with its limit.
	ASSERT_EQ(vtlbLinearLimit, VtlbLinearMaxSize);
	const u8* const from = static_cast<const u8*>(eeRecWritePtr);
	struct Step
	{
		bool remapped;
		u32 physical;
	};
	for (const Step& step : {Step{false, Page}, Step{true, Other}, Step{false, Page}})
	{
		for (u32 a : {Page, Other})
		{
			EeTestMemory::Write32(a, 0xC0000000u | a >> 12);
			EeTestMemory::Write32(a + 4, 0);
			EeTestMemory::Write32(a + 8, 0);
		}
		if (step.remapped)
			vtlbMapVirtual(Other, Page, 0x1000);
		else
			vtlbMapVirtual(Page, Page, 0x1000);
		cpuRegs.pc = DiffKit::ProgramBase;
		const Snapshot s = DiffKit::Resume(Engine::Recompiler, DiffKit::Options{});
		const u32 word = 0xC0000000u | step.physical >> 12;
		const u32 other = step.physical == Page ? Other : Page;
		EXPECT_TRUE(s.reachedSentinel) << s.exception;
		EXPECT_EQ(s.gpr[2].lo, 0xFFFFFFFF00000000ull | word) << std::hex << step.physical;
		EXPECT_EQ(EeTestMemory::Read32(step.physical + 4), word & 0xFF) << std::hex << step.physical;
		EXPECT_EQ(EeTestMemory::Read32(step.physical + 8), word) << std::hex << step.physical;
		EXPECT_EQ(EeTestMemory::Read32(other + 4) | EeTestMemory::Read32(other + 8), 0u) << std::hex << step.physical;
	}
	const u32 limit = static_cast<u32>(reinterpret_cast<uptr>(&vtlbLinearLimit));
	int compares = 0;
	for (const u8* p = from; p + 4 <= static_cast<const u8*>(eeRecWritePtr); ++p)
		compares += std::memcmp(p, &limit, 4) == 0;
	EXPECT_EQ(compares, 3); // the three accesses, compiled once
}

TEST_F(LoadStoreTest, ALoadIntoACachedRegisterKeepsTheCopysUpperHalf)
{
	struct Case
	{
		const char* op;
		Place cache;
		u64 lo, hi;
	};
	// $3's copy holds 0x1111222233334444 / 0x5555666677778888; memory at Data holds 0x80000000, 0x11112222, ...
	const Case cases[] = {
		{"ld $3, 0($4)", Place::Xmm, 0x1111222280000000ull, 0x5555666677778888ull},
		{"lw $3, 0($4)", Place::Xmm, 0xFFFFFFFF80000000ull, 0x5555666677778888ull},
		{"lbu $3, 1($4)", Place::Xmm, 0, 0x5555666677778888ull},
		{"lq $3, 0($4)", Place::Xmm, 0x1111222280000000ull, 0x5555666633334444ull},
		{"lwl $3, 5($4)", Place::Xmm, 0x0000000022224444ull, 0x5555666677778888ull},
		{"lwr $3, 5($4)", Place::Xmm, 0x1111222233111122ull, 0x5555666677778888ull},
		// An MMX copy holds only the lower half: the upper half is the register file's.
		{"ld $3, 0($4)", Place::Mmx, 0x1111222280000000ull, Upper},
		{"lwr $3, 6($4)", Place::Mmx, 0x1111222233331111ull, Upper},
	};
	for (Place base : {Place::Constant, Place::Memory})
		for (const Case& c : cases)
		{
			s_cacheKind = c.cache;
			s_placed[3].lo = 0x1111222233334444ull;
			s_placed[3].hi = 0x5555666677778888ull;
			const Snapshot s = RunBoth(Base(Data, base) + "pcpyld $0, $3, $3\n\t" + c.op,
									   [&](Engine engine)
									   {
										   FillData({0x80000000, 0x11112222, 0x33334444, 0x55556666});
										   // The interpreter has the value where the copy has it on the recompiler.
										   if (engine == Engine::Interpreter)
										   {
											   cpuRegs.gpr[3].UD[0] = s_placed[3].lo;
											   if (c.cache == Place::Xmm)
												   cpuRegs.gpr[3].UD[1] = s_placed[3].hi;
										   }
									   });
			EXPECT_EQ(s.gpr[3].lo, c.lo) << c.op << " " << Name(c.cache) << ", base " << Name(base);
			EXPECT_EQ(s.gpr[3].hi, c.hi) << c.op << " " << Name(c.cache) << ", base " << Name(base);
		}
}

// Values that only cached copies hold: written back before a handler can run (it may use every register),
// stored from the copy, or given up when the access replaces them.
TEST_F(LoadStoreTest, CachedCopiesAreWrittenBackStoredOrDropped)
{
	struct Case
	{
		const char* place; // the placing op
		Place cache;
		u32 base;
		const char* op;
		std::vector<std::string> events; // on the handler page
	};
	const Case cases[] = {
		// $6 is not part of the access: its copy goes home before the handler runs.
		{"pcpyld $0, $6, $6", Place::Xmm, HandlerPage, "lw $2, 8($4)", {"R32 04000008"}},
		{"pcpyld $0, $6, $6", Place::Mmx, HandlerPage, "lw $2, 8($4)", {"R32 04000008"}},
		{"pcpyld $0, $6, $6",
		 Place::Xmm,
		 HandlerPage,
		 "sq $5, 0x10($4)",
		 {"W128 04000010 EEEEFFFF00001111_AAAABBBBCCCCDDDD"}},
		{"pcpyld $0, $6, $6", Place::Mmx, HandlerPage, "swl $5, 5($4)", {"R32 04000004", "W32 04000004 F000CCCC"}},
		{"pcpyld $0, $6, $6", Place::Xmm, HandlerPage, "ldl $3, 3($4)", {"R64 04000000"}},
		{"pcpyud $0, $6, $6", Place::Xmm, HandlerPage, "ld $2, 8($4)", {"R64 04000008"}},
		{"pexeh $0, $6", Place::Xmm, HandlerPage, "lwc1 $f1, 8($4)", {"R32 04000008"}},
		// The access's own register: stored from the copy, or replaced by the load.
		{"pcpyud $0, $1, $1", Place::Xmm, Data, "swc1 $f1, 0x20($4)", {}},
		{"pcpyud $0, $1, $1", Place::Xmm, Data, "lwc1 $f1, 4($4)", {}},
		{"pexeh $0, $1", Place::Xmm, Data, "sqc2 $vf1, 0x20($4)", {}},
		{"pexeh $0, $1", Place::Xmm, Data, "lqc2 $vf1, 0($4)", {}},
		{"pcpyud $0, $1, $1", Place::Xmm, HandlerPage, "swc1 $f1, 0x20($4)", {"W32 04000020 3F800001"}},
		{"pexeh $0, $1",
		 Place::Xmm,
		 HandlerPage,
		 "sqc2 $vf1, 0x20($4)",
		 {"W128 04000020 7777777766666666_5555555544444444"}},
	};
	for (Place base : {Place::Constant, Place::Memory})
		for (const Case& c : cases)
		{
			s_cacheKind = c.cache;
			for (u32 r : {1u, 6u})
			{
				s_placed[r].lo = 0x1111222233334444ull * r;
				s_placed[r].hi = 0x5555666677778888ull * r;
				s_placedFpr[r][0] = 0x3F800000u + r;
				s_placedVf[r].lo = 0x5555555544444444ull * r;
				s_placedVf[r].hi = 0x7777777766666666ull * r;
			}
			const std::string label =
				std::string(c.place) + "; " + c.op + ", " + Name(c.cache) + ", base " + Name(base);
			const Snapshot s = RunBoth(Base(c.base, base) + c.place + "\n\t" + c.op,
									   [&](Engine)
									   {
										   if (c.base == HandlerPage)
											   MapLoggingPage(HandlerPage);
										   FillData({0x80000000, 0x11112222, 0x33334444, 0x55556666});
										   // Both engines have every placed value in the register files; the placing
										   // ops leave it only in the copy on the recompiler.
										   for (u32 r : {1u, 6u})
										   {
											   std::memcpy(&cpuRegs.gpr[r], &s_placed[r], 16);
											   fpuRegs.regs[r] = s_placedFpr[r][0];
											   std::memcpy(&vuRegs[0].VF[r], &s_placedVf[r], 16);
										   }
									   });
			EXPECT_EQ(m_events, c.events) << label;
			EXPECT_EQ(s.gpr[6].lo, s_placed[6].lo) << label;
			EXPECT_EQ(s.fpr[6], s_placedFpr[6][0]) << label;
			EXPECT_EQ(std::memcmp(&m_vf[1][6], &s_placedVf[6], 16), 0) << label;
		}
}

TEST_F(LoadStoreTest, UnalignedWordsMergeWithTheAlignedWord)
{
	struct Case
	{
		const char* op;
		u64 reg;  // $3's low 64 bits afterwards (loads)
		u32 word; // the word at Data afterwards (stores)
	};
	// Data holds 0x81223394 (bytes 94 33 22 81); $3 is 0xAAAABBBBCCCCDDDD.
	const Case cases[] = {
		// LWL: the top bytes from memory, always sign-extended.
		{"lwl $3, 0($4)", 0xFFFFFFFF94CCDDDDull, 0},
		{"lwl $3, 1($4)", 0x000000003394DDDDull, 0},
		{"lwl $3, 2($4)", 0x00000000223394DDull, 0},
		{"lwl $3, 3($4)", 0xFFFFFFFF81223394ull, 0},
		// LWR: the low bytes; only the whole word (offset 0) is sign-extended, else the high word stays.
		{"lwr $3, 0($4)", 0xFFFFFFFF81223394ull, 0},
		{"lwr $3, 1($4)", 0xAAAABBBBCC812233ull, 0},
		{"lwr $3, 2($4)", 0xAAAABBBBCCCC8122ull, 0},
		{"lwr $3, 3($4)", 0xAAAABBBBCCCCDD81ull, 0},
		// SWL at 0 changes byte 0 only; SWR at 0 writes the whole word.
		{"swl $3, 0($4)", 0, 0x812233CC},
		{"swl $3, 1($4)", 0, 0x8122CCCC},
		{"swl $3, 2($4)", 0, 0x81CCCCDD},
		{"swl $3, 3($4)", 0, 0xCCCCDDDD},
		{"swr $3, 0($4)", 0, 0xCCCCDDDD},
		{"swr $3, 1($4)", 0, 0xCCDDDD94},
		{"swr $3, 2($4)", 0, 0xDDDD3394},
		{"swr $3, 3($4)", 0, 0xDD223394},
		// From r0 the replaced bytes become zero.
		{"swl $0, 1($4)", 0, 0x81220000},
		{"swr $0, 2($4)", 0, 0x00003394},
	};
	for (Place place : {Place::Constant, Place::Memory})
		for (const Case& c : cases)
		{
			const Snapshot s = RunBoth(Base(Data, place) + c.op, [](Engine) { FillData({0x81223394}); });
			if (c.op[0] == 'l')
			{
				EXPECT_EQ(s.gpr[3].lo, c.reg) << c.op << " " << Name(place);
				EXPECT_EQ(s.gpr[3].hi, Upper) << c.op;
			}
			else
			{
				EXPECT_EQ(EeTestMemory::Read32(Data), c.word) << c.op << " " << Name(place);
			}
		}
}

TEST_F(LoadStoreTest, UnalignedDoublewordsAreTheInterpreters)
{
	for (const char* op : {"ldl", "ldr", "sdl", "sdr"})
		for (int k = 0; k < 8; ++k)
			for (Place place : {Place::Constant, Place::Memory})
			{
				// $3 a constant before: the interpreter's routine replaces it, and ADDU must see that.
				const std::string body = Base(Data, place) + "ori $3, $0, 0x1234\n\t" + op + " $3, " +
										 std::to_string(k) + "($4)\n\t" + op + " $0, " + std::to_string(8 + k) +
										 "($4)\n\taddu $7, $3, $3";
				RunBoth(body, [](Engine) { FillData({0x81223394, 0x55667788, 0x99AABBCC, 0xDDEEFF00}); });
			}
}

TEST_F(LoadStoreTest, AHandlerPageSeesEveryAccessOnce)
{
	struct Case
	{
		const char* op;
		std::vector<std::string> events;
		int reg = 0; // checked afterwards: $reg (or $fN / $vfN for the transfers), 0 for none
		u64 lo = 0, hi = 0;
	};
	const Case cases[] = {
		// A load into r0 still calls the handler.
		{"lw $0, 4($4)", {"R32 04000004"}},
		{"lb $2, 1($4)", {"R8 04000001"}, 2, 0xFFFFFFFFFFFFFF81ull, Upper},
		{"lbu $2, 1($4)", {"R8 04000001"}, 2, 0x81, Upper},
		{"lh $2, 2($4)", {"R16 04000002"}, 2, 0xFFFFFFFFFFFF8002ull, Upper},
		{"lhu $2, 2($4)", {"R16 04000002"}, 2, 0x8002, Upper},
		{"lw $2, 8($4)", {"R32 04000008"}, 2, 0xFFFFFFFFF0000008ull, Upper},
		{"lwu $2, 8($4)", {"R32 04000008"}, 2, 0xF0000008ull, Upper},
		// 64 and 128 bits pass through the buffer EDX points at.
		{"ld $2, 0x10($4)", {"R64 04000010"}, 2, 0x8877665544332221ull, Upper},
		{"lq $2, 0x28($4)", {"R128 04000020"}, 2, 0xA1A2A3A4A5A6A7C8ull, 0xB1B2B3B4B5B6B7B8ull},
		{"ld $0, 0x10($4)", {"R64 04000010"}},
		{"lq $0, 0x10($4)", {"R128 04000010"}},
		{"sb $5, 3($4)", {"W8 04000003 DD"}},
		{"sh $5, 6($4)", {"W16 04000006 DDDD"}},
		{"sw $5, 4($4)", {"W32 04000004 CCCCDDDD"}},
		{"sd $5, 8($4)", {"W64 04000008 AAAABBBBCCCCDDDD"}},
		{"sq $5, 0x18($4)", {"W128 04000010 EEEEFFFF00001111_AAAABBBBCCCCDDDD"}},
		// The unaligned stores read the aligned word, then write it.
		{"swl $5, 5($4)", {"R32 04000004", "W32 04000004 F000CCCC"}},
		{"swr $5, 6($4)", {"R32 04000004", "W32 04000004 DDDD0004"}},
		{"lwl $3, 7($4)", {"R32 04000004"}, 3, 0xFFFFFFFFF0000004ull, Upper},
		{"ldl $3, 3($4)", {"R64 04000000"}},
		{"lwc1 $f1, 8($4)", {"R32 04000008"}, -1, 0xF0000008},
		{"swc1 $f1, 12($4)", {"W32 0400000C 3F800000"}},
		{"lqc2 $vf1, 0x28($4)", {"R128 04000020"}, -2, 0xA1A2A3A4A5A6A7C8ull, 0xB1B2B3B4B5B6B7B8ull},
		{"sqc2 $vf2, 0x38($4)", {"W128 04000030 4444444433333333_2222222211111111"}},
	};
	for (Place place : {Place::Constant, Place::Memory})
		for (const Case& c : cases)
		{
			const Snapshot s = RunBoth(Base(HandlerPage, place) + c.op,
									   [](Engine)
									   {
										   MapLoggingPage(HandlerPage);
										   FillData({});
										   fpuRegs.regs[1] = 0x3F800000;
										   vuRegs[0].VF[2].UL[0] = 0x11111111;
										   vuRegs[0].VF[2].UL[1] = 0x22222222;
										   vuRegs[0].VF[2].UL[2] = 0x33333333;
										   vuRegs[0].VF[2].UL[3] = 0x44444444;
									   });
			EXPECT_EQ(m_events, c.events) << c.op << " " << Name(place);
			EXPECT_EQ(s.gpr[0].lo | s.gpr[0].hi, 0u) << c.op;
			if (c.reg > 0)
			{
				EXPECT_EQ(s.gpr[c.reg].lo, c.lo) << c.op << " " << Name(place);
				EXPECT_EQ(s.gpr[c.reg].hi, c.hi) << c.op << " " << Name(place);
			}
			else if (c.reg == -1)
			{
				EXPECT_EQ(s.fpr[1], c.lo) << c.op << " " << Name(place);
			}
			else if (c.reg == -2)
			{
				EXPECT_EQ(m_vf[1][1].UD[0], c.lo) << c.op << " " << Name(place);
				EXPECT_EQ(m_vf[1][1].UD[1], c.hi) << c.op << " " << Name(place);
			}
		}
}

// A TLB miss that a handler raises in the middle of a block: the block is left at the refill vector with
// EPC, Cause and BadVAddr as the interpreter sets them, the constants it had not stored yet stored, and
// nothing after the access run.
TEST_F(LoadStoreTest, ATlbMissRaisedByAHandlerLeavesTheBlockAtTheRefillVector)
{
	struct Case
	{
		const char* op;
		u32 cause;
		bool delaySlot = false;
	};
	const Case cases[] = {
		{"lb $2, 1($4)", eeExcTlbLoad},
		{"lhu $2, 2($4)", eeExcTlbLoad},
		{"lw $2, 8($4)", eeExcTlbLoad},
		{"lwl $2, 5($4)", eeExcTlbLoad},
		{"lwc1 $f2, 8($4)", eeExcTlbLoad},
		{"lqc2 $vf2, 0x10($4)", eeExcTlbLoad},
		{"sb $5, 3($4)", eeExcTlbStore},
		{"sw $5, 4($4)", eeExcTlbStore},
		{"sq $5, 0x10($4)", eeExcTlbStore},
		{"swc1 $f1, 12($4)", eeExcTlbStore},
		// In a taken branch's delay slot EPC names the branch and Cause has BD set.
		{"lw $2, 8($4)", eeExcTlbLoad, true},
		{"sd $5, 8($4)", eeExcTlbStore, true},
	};
	for (Place place : {Place::Constant, Place::Memory})
		for (const Case& c : cases)
		{
			// $6 is a constant the block has not stored when the access runs; $7 is set only after it.
			const std::string access =
				c.delaySlot ? std::string("beq $0, $0, 1f\n\t") + c.op + "\n\tnop\n1:\n\t" : std::string(c.op) + "\n\t";
			const std::string body =
				Base(MissPage, place) + "ori $6, $0, 0x1234\n\t" + access + "ori $7, $0, 1\n\tsw $7, 0($28)";
			const std::string label = std::string(c.op) + (c.delaySlot ? " in a delay slot, " : ", ") + Name(place);
			const Snapshot s = RunBoth(body,
									   [](Engine)
									   {
										   MapMissPage();
										   FillData({});
										   // The interpreter writes what the handler returns (0) into a load's target.
										   cpuRegs.gpr[2].UD[0] = 0;
										   fpuRegs.regs[2] = 0;
									   });
			EXPECT_EQ(s.pc, 0x80000000u) << label;
			EXPECT_EQ(s.cop0[1], c.cause | (c.delaySlot ? 0x80000000u : 0u)) << label;
			const u32 epcWord = EeTestMemory::Read32(s.cop0[2] & 0x1FFFFFFF);
			EXPECT_EQ(epcWord >> 26, c.delaySlot ? 4u /* BEQ */ : KitTest::Build(c.op)[3] >> 2u) << label;
			EXPECT_EQ(s.gpr[6].lo, 0x1234u) << label;
			EXPECT_NE(s.gpr[7].lo, 1u) << label;
		}
}

// The upper words a block left pending (results of 32-bit ops, their memory copy stale) are stored before a
// handler runs: a TLB miss it raises leaves the block with the whole registers.
TEST_F(LoadStoreTest, ATlbMissFindsTheUpperWordsLeftPendingStored)
{
	const char* const producers[] = {
		"subu $8, $0, $4",     "sll $8, $4, 5",  "xori $8, $4, 0x8000", "slt $8, $0, $4",
		"andi $8, $4, 0xF001", "lhu $8, 2($10)", "lb $8, 3($10)",
	};
	for (const char* producer : producers)
	{
		// $10 is the data area as a run-time value, its first word 0xFB000000.
		const std::string body = Base(MissPage, Place::Memory) +
								 "subu $11, $0, $4\n\tsw $11, 0($28)\n\tsw $28, 4($28)\n\tlw $10, 4($28)\n\t" +
								 producer + "\n\taddiu $9, $8, 1\n\tlw $2, 8($4)\n\tori $7, $0, 1\n\tsw $7, 0($28)";
		const Snapshot s = RunBoth(body,
								   [](Engine)
								   {
									   MapMissPage();
									   FillData({});
									   cpuRegs.gpr[2].UD[0] = 0;
									   // Upper words that no 32-bit result has.
									   cpuRegs.gpr[8].UD[0] = 0x5A5A5A5A00000000ull;
									   cpuRegs.gpr[9].UD[0] = 0xA5A5A5A500000000ull;
								   });
		EXPECT_EQ(s.pc, 0x80000000u) << producer;
		EXPECT_EQ(s.cop0[1], eeExcTlbLoad) << producer;
		EXPECT_EQ(s.gpr[9].lo, s.gpr[8].lo + 1) << producer;
	}
}

// A result that a later op of the straight line overwrites is left unstored in its copy; an access between
// (or the overwriting access itself) that raises a TLB miss must find it stored. $8 (and $9) are the results,
// $11 is 0xFB000000. The recompiler alone: the interpreter writes a missing load's target.
TEST_F(LoadStoreTest, ATlbMissFindsTheResultsLeftUnstoredStored)
{
	struct Case
	{
		const char* name;
		const char* chain;
		u32 cause;
		u64 r8;
		u64 r9 = 0;
	};
	const Case cases[] = {
		{"a load between", "addu $8, $11, $11\n\tlw $2, 8($4)\n\taddiu $8, $8, 1", eeExcTlbLoad, 0xFFFFFFFFF6000000ull},
		{"a store between", "addu $8, $11, $11\n\tsw $11, 8($4)\n\taddiu $8, $8, 1", eeExcTlbStore,
		 0xFFFFFFFFF6000000ull},
		{"a store of the result", "sll $8, $11, 3\n\tsb $8, 8($4)\n\tsubu $8, $8, $11", eeExcTlbStore,
		 0xFFFFFFFFD8000000ull},
		{"a load into it", "xor $8, $11, $10\n\tlw $8, 8($4)", eeExcTlbLoad, 0xFFFFFFFFFB080000ull},
		{"a load through it", "addiu $8, $4, 8\n\tlhu $8, 0($8)", eeExcTlbLoad, 0x0000000005000008ull},
		{"a handler called in line", "addu $8, $11, $11\n\tlui $12, 0x0500\n\tlw $2, 8($12)\n\taddiu $8, $8, 1",
		 eeExcTlbLoad, 0xFFFFFFFFF6000000ull},
		{"two of them", "addu $8, $11, $11\n\tsubu $9, $0, $11\n\tlbu $2, 8($4)\n\taddiu $8, $8, 1\n\tsll $9, $9, 1",
		 eeExcTlbLoad, 0xFFFFFFFFF6000000ull, 0x0000000005000000ull},
	};
	for (const Case& c : cases)
	{
		const std::string body = Base(MissPage, Place::Memory) +
								 "subu $11, $0, $4\n\tsw $28, 4($28)\n\tlw $10, 4($28)\n\tor $9, $0, $0\n\t" + c.chain +
								 "\n\tori $7, $0, 1\n\tsw $7, 0($28)";
		{
			ConsoleCapture quiet;
			DiffKit::Load(Engine::Recompiler, KitTest::Build(body), DiffKit::Options{});
		}
		MapMissPage();
		FillData({});
		const Snapshot s = DiffKit::Resume(Engine::Recompiler, DiffKit::Options{});
		EXPECT_EQ(s.pc, 0x80000000u) << c.name;
		EXPECT_EQ(s.cop0[1], c.cause) << c.name;
		EXPECT_EQ(s.gpr[8].lo, c.r8) << c.name;
		EXPECT_EQ(s.gpr[9].lo, c.r9) << c.name;
	}
}

// Recent results wait in ESI, EDI and EBX for the ops after an access. An access through RAM's linear view
// leaves EBX alone, and its way beyond the view (a handler page, a direct page elsewhere, where the look-up
// puts the stubs' return address in EBX) keeps it on the stack; without the view the look-up is in line and
// EBX's copy is given up. $5, $8 and $10 are read after the access, then overwritten (so that their stores are
// left for later: the way through the handler, or the look-up in line, makes them).
TEST_F(LoadStoreTest, ResultsKeptInRegistersOutliveAnAccessBeyondTheLinearView)
{
	constexpr u32 Elsewhere = 0x06000000; // Data's page, seen at an address beyond the view
	struct Case
	{
		const char* name;
		u32 base;
		const char* op;
		bool linearView;
	};
	const Case cases[] = {
		{"a word read through a handler", HandlerPage, "lw $2, 8($4)", true},
		{"a byte written through a handler", HandlerPage, "sb $10, 3($4)", true},
		{"a halfword read of a direct page beyond the view", Elsewhere, "lh $2, 2($4)", true},
		{"a word written there", Elsewhere, "sw $8, 4($4)", true},
		{"a read of RAM without the view", Data, "lw $2, 8($4)", false},
		{"a write through a handler without the view", HandlerPage, "sw $5, 4($4)", false},
	};
	for (const Case& c : cases)
	{
		s_misalignedCalls = 0;
		const std::string body =
			Base(c.base, Place::Memory) +
			"lw $6, 0($28)\n\tlw $7, 4($28)\n\taddu $5, $6, $7\n\taddu $8, $6, $6\n\t"
			"addu $10, $7, $7\n\t" +
			c.op +
			"\n\taddu $12, $5, $8\n\taddu $13, $10, $12\n\taddu $14, $10, $5\n\taddu $15, $8, $13\n\t"
			"addu $10, $13, $14\n\taddu $5, $15, $10\n\taddu $8, $5, $5";
		const Snapshot s = RunBoth(body,
								   [&](Engine)
								   {
									   MapLoggingPage(HandlerPage);
									   vtlbMapVirtual(Data, Elsewhere, 0x1000);
									   FillData({0x81223394, 0x55667788, 0x99AABBCC, 0xDDEEFF00});
									   if (!c.linearView)
										   vtlbSetLinearBase(nullptr);
								   });
		vtlbSetLinearBase(eeMemory->Main);
		EXPECT_EQ(s.gpr[15].lo, 0xFFFFFFFF85DE687Cull) << c.name;
		EXPECT_EQ(s_misalignedCalls, 0) << c.name;
		EXPECT_EQ(m_events.empty(), c.base != HandlerPage) << c.name;
	}
}

// The exception ends the access before its target is written, as on the hardware, so that the refill
// handler's return runs it again from the same registers (here the base is the target). The
// interpreter writes the handler's return value into the target (for 64 and 128 bits, and LDL, a
// buffer the handler never filled), so these run on the recompiler only.
TEST_F(LoadStoreTest, ALoadThatRaisesATlbMissLeavesItsTarget)
{
	struct Case
	{
		const char* op;
		int reg;
		u64 before;
	};
	s_placed[2].lo = 0x1111222233334444ull;
	s_placed[2].hi = Upper;
	const Case cases[] = {
		{"lw $4, 8($4)", 4, MissPage},
		{"pcpyld $0, $2, $2\n\tlw $2, 8($4)", 2, 0x1111222233334444ull},
		{"pcpyld $0, $2, $2\n\tlwl $2, 8($4)", 2, 0x1111222233334444ull},
		{"ori $2, $0, 0x55\n\tlbu $2, 8($4)", 2, 0x55},
		{"ori $2, $0, 0x55\n\tld $2, 8($4)", 2, 0x55},
		{"pcpyld $0, $2, $2\n\tlq $2, 0x10($4)", 2, 0x1111222233334444ull},
	};
	for (Place place : {Place::Constant, Place::Memory})
		for (const Case& c : cases)
		{
			s_cacheKind = Place::Xmm;
			{
				ConsoleCapture quiet;
				DiffKit::Load(Engine::Recompiler, KitTest::Build(Base(MissPage, place) + c.op), DiffKit::Options{});
			}
			MapMissPage();
			const Snapshot s = DiffKit::Resume(Engine::Recompiler, DiffKit::Options{});
			EXPECT_EQ(s.pc, 0x80000000u) << c.op << " " << Name(place);
			EXPECT_EQ(s.cop0[1], eeExcTlbLoad) << c.op << " " << Name(place);
			EXPECT_EQ(s.gpr[c.reg].lo, c.before) << c.op << " " << Name(place);
		}
	// LDL runs the interpreter's routine, which merges its unfilled buffer: only the exit is the recompiler's.
	for (Place place : {Place::Constant, Place::Memory})
	{
		{
			ConsoleCapture quiet;
			DiffKit::Load(Engine::Recompiler, KitTest::Build(Base(MissPage, place) + "ldl $2, 3($4)\n\tori $7, $0, 1"),
						  DiffKit::Options{});
		}
		MapMissPage();
		const Snapshot s = DiffKit::Resume(Engine::Recompiler, DiffKit::Options{});
		EXPECT_EQ(s.pc, 0x80000000u) << Name(place);
		EXPECT_EQ(s.cop0[1], eeExcTlbLoad) << Name(place);
		EXPECT_NE(s.gpr[7].lo, 1u) << Name(place);
	}
}

TEST_F(LoadStoreTest, QuadwordTransfersOfVu0AlignTheirAddress)
{
	// At +8 on a direct page: the aligned 16 bytes, without a fault.
	for (Place place : {Place::Constant, Place::Memory})
	{
		RunBoth(Base(Data, place) + "lqc2 $vf1, 8($4)\n\tsqc2 $vf1, 0x38($4)\n\tlqc2 $vf0, 8($4)",
				[](Engine) {
					FillData({0x80000000, 0x11112222, 0x33334444, 0x55556666});
				});
		const u32 expected[4] = {0x80000000, 0x11112222, 0x33334444, 0x55556666};
		for (int k = 0; k < 4; ++k)
		{
			EXPECT_EQ(m_vf[1][1].UL[k], expected[k]) << Name(place);
			EXPECT_EQ(EeTestMemory::Read32(Data + 0x30 + 4 * k), expected[k]) << Name(place);
			EXPECT_EQ(m_vf[1][0].UL[k], k == 3 ? 0x3F800000u : 0u) << "VF0 is not loaded";
		}
	}
}

TEST_F(LoadStoreTest, LwC1OfIntcStatReadsTheRegisterImageUnlessTheSpeedHackWatchesIt)
{
	struct Case
	{
		Place base;
		bool intcStatHack;
		bool handlerCalled;
	};
	const Case cases[] = {
		{Place::Constant, false, false},
		{Place::Constant, true, true},
		{Place::Memory, false, true},
	};
	for (const Case& c : cases)
	{
		EmuConfig.Speedhacks.IntcStat = c.intcStatHack;
		{
			ConsoleCapture quiet;
			DiffKit::Load(Engine::Recompiler,
						  KitTest::Build(Base(INTC_STAT + 0x1000, c.base) + "lwc1 $f1, -0x1000($4)"),
						  DiffKit::Options{});
		}
		MapLoggingPage(INTC_STAT & ~0xFFFu);
		eeHw32(INTC_STAT) = 0x404;
		s_events.clear();
		const Snapshot s = DiffKit::Resume(Engine::Recompiler, DiffKit::Options{});
		EXPECT_TRUE(s.reachedSentinel) << s.exception;
		EXPECT_EQ(s.fpr[1], c.handlerCalled ? 0xF000F000u : 0x404u) << Name(c.base) << " " << c.intcStatHack;
		EXPECT_EQ(s_events, c.handlerCalled ? std::vector<std::string>{"R32 1000F000"} : std::vector<std::string>{});
	}
}
} // namespace

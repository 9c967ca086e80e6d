#include "MachineMemoryFixture.h"

#include "ConsoleCapture.h"

#include "EE/Cop0.h"
#include "GS/GsRegs.h"
#include "Hw/EeHwPages.h"
#include "Hw/EeHwRegs.h"
#include "IOP/IopHw.h"
#include "VU/MtvuThread.h"
#include "VU/VuRegisters.h"
#include "debug/TraceLog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>

namespace
{
enum class Outcome
{
	Direct,  // reads and writes the memory
	Value,   // reads give `value` (zero-filled for 64/128 bits), writes vanish
	TlbMiss, // a TLB miss exception (cause 8 or 12), reads give 0
	Calls,   // the recorded calls equal `calls`
};

struct Probe
{
	const char* what;
	u32 addr;
	u32 bits;
	bool write;
	Outcome outcome;
	u64 value = 0;
	std::vector<std::string> calls = {};
};

// One access of the given width through the vtlb; 64/128-bit reads return the low 64 bits.
u64 Access(u32 addr, u32 bits, bool write, u64 value)
{
	const u128 wide = u128::From64(value, value);
	u128 out = u128::From64(0xaaaaaaaaaaaaaaaaull, 0xaaaaaaaaaaaaaaaaull);
	switch (bits)
	{
		case 8: return write ? (vtlbWrite8(addr, static_cast<u8>(value)), 0) : vtlbRead8(addr);
		case 16: return write ? (vtlbWrite16(addr, static_cast<u16>(value)), 0) : vtlbRead16(addr);
		case 32: return write ? (vtlbWrite32(addr, static_cast<u32>(value)), 0) : vtlbRead32(addr);
		case 64:
			if (write)
				vtlbWrite64(addr, &wide.lo);
			else
				vtlbRead64(addr, &out.lo);
			return out.lo;
		default:
			if (write)
				vtlbWrite128(addr, &wide);
			else
				vtlbRead128(addr, &out);
			// Wide results that are not uniform show up as a changed low half.
			return out.hi == out.lo || out.hi == 0 ? out.lo : ~out.lo;
	}
}

class EeMemoryMapTest : public MachineMemoryTest
{
protected:
	void SetUp() override
	{
		MachineMemoryTest::SetUp();
		cpuRegs.cp0.n.Status = 0;
		cpuRegs.cp0.n.Cause = 0;
		cpuRegs.pc = 0x00200000;
	}

	void Run(const Probe& p)
	{
		SCOPED_TRACE(::testing::Message() << p.what << " " << std::hex << p.addr << " " << std::dec << p.bits
										  << (p.write ? " write" : " read"));
		Calls().clear();
		cpuRegs.cp0.n.Cause = 0;
		cpuRegs.cp0.n.BadVAddr = 0;
		cpuRegs.cp0.n.Status = 0;
		ConsoleCapture capture;
		const u64 written = 0x1122334455667788ull;
		const u64 result = Access(p.addr, p.bits, p.write, written);
		switch (p.outcome)
		{
			case Outcome::Direct:
				if (p.write)
				{
					const u64 mask = p.bits >= 64 ? ~0ull : ((1ull << p.bits) - 1);
					EXPECT_EQ(Access(p.addr, p.bits == 128 ? 64 : p.bits, false, 0) & mask, written & mask);
				}
				EXPECT_EQ(cpuRegs.cp0.n.Cause, 0u);
				EXPECT_TRUE(Calls().empty());
				break;
			case Outcome::Value:
				if (!p.write)
				{
					EXPECT_EQ(result, p.value);
				}
				EXPECT_EQ(cpuRegs.cp0.n.Cause, 0u);
				EXPECT_TRUE(Calls().empty()) << (Calls().empty() ? "" : Calls()[0]);
				break;
			case Outcome::TlbMiss:
				EXPECT_EQ(cpuRegs.cp0.n.Cause, p.write ? 12u : 8u);
				EXPECT_EQ(cpuRegs.cp0.n.BadVAddr, p.addr & 0x7fffffffu);
				if (!p.write && p.bits <= 32)
				{
					EXPECT_EQ(result, 0u);
				}
				EXPECT_TRUE(Calls().empty());
				break;
			case Outcome::Calls:
				EXPECT_EQ(Calls(), p.calls);
				if (!p.write)
				{
					EXPECT_EQ(result, p.value);
				}
				EXPECT_EQ(cpuRegs.cp0.n.Cause, 0u);
				break;
		}
	}
};

TEST_F(EeMemoryMapTest, TheRegionsGetTheirIdsInRegistrationOrder)
{
	const EeMemoryHandlerIds& ids = eeMemoryHandlers;
	const vtlbHandlerId inOrder[] = {ids.nullRegion, ids.cdvd,       ids.bus18,     ids.bus1a,   ids.dev9,
									 ids.spu2,       ids.vu0Micro,   ids.vu1Micro,  ids.vu1Data, ids.iopHw,
									 ids.iopHwPage1, ids.iopHwPage3, ids.iopHwPage8};
	vtlbHandlerId expected = 5;
	for (vtlbHandlerId id : inOrder)
		EXPECT_EQ(id, expected++);
	for (vtlbHandlerId id : ids.eeHwPages)
		EXPECT_EQ(id, expected++);
	EXPECT_EQ(ids.gs, 29 + 5);
	EXPECT_EQ(ids.gsPage0, 30 + 5);
	EXPECT_EQ(ids.gsPage1, 31 + 5);
	// 37 ids in all: the next one is 37.
	EXPECT_EQ(vtlbNewHandlerId(), 37);
}

TEST_F(EeMemoryMapTest, EveryRegionAtEveryWidth)
{
	using O = Outcome;
	std::vector<Probe> probes;
	for (u32 bits : {8u, 16u, 32u, 64u, 128u})
	{
		for (bool write : {false, true})
		{
			const auto add = [&](Probe p)
			{
				p.bits = bits;
				p.write = write;
				probes.push_back(p);
			};
			add({"RAM", 0x00100000, 0, false, O::Direct});
			add({"RAM through kseg1", 0xa01ffff0, 0, false, O::Direct});
			add({"null region", 0x0ffffff0, 0, false, O::Value, 0});
			add({"IOP RAM, first view", 0x1c000100, 0, false, O::Direct});
			add({"IOP RAM, last view", 0x1c7ffff0, 0, false, O::Direct});
			add({"VU0 data", 0x11004ff0, 0, false, O::Direct});
			add({"VU0 data, fourth view", 0x11007010, 0, false, O::Direct});
			add({"VU1 data", 0x1100fff0, 0, false, O::Direct});

			// 0x18000000: only 16-bit reads answer.
			add(bits == 16 && !write ? Probe{"bus 18", 0x18000010, 0, false, O::Value, 0}
									 : Probe{"bus 18", 0x18000010, 0, false, O::TlbMiss});
			// 0x1a000000: 16-bit reads (0 away from 0x1a000006) and 16-bit writes (ignored).
			add(bits == 16 ? Probe{"bus 1a", 0x1a000010, 0, false, O::Value, 0}
						   : Probe{"bus 1a", 0x1a000010, 0, false, O::TlbMiss});
			// CDVD: 8-bit only, with the low byte of the address as register.
			if (bits == 8)
				add({"CDVD",
					 0xbf400004,
					 0,
					 false,
					 O::Calls,
					 write ? 0u : 0x5cu,
					 {write ? "cdvdWrite8 4 88" : "cdvdRead8 4"}});
			else
				add({"CDVD", 0x1f400004, 0, false, O::TlbMiss});
			// SPU2 at both windows: 16-bit only.
			for (u32 at : {0x1f000100u, 0x1f900100u})
			{
				char text[32];
				if (bits == 16)
				{
					std::snprintf(text, sizeof(text), write ? "SPU2write %x 7788" : "SPU2read %x", at);
					add({"SPU2", at, 0, false, O::Calls, write ? 0u : 0x5b02u, {text}});
				}
				else
					add({"SPU2", at, 0, false, O::TlbMiss});
			}
			// DEV9: 8/16/32 bits reach the plug-in at the IOP's address.
			if (bits <= 32)
			{
				char text[40];
				const u64 mask = (1ull << bits) - 1;
				if (write)
					std::snprintf(text, sizeof(text), "DEV9write%u 10000010 %llx", bits,
								  static_cast<unsigned long long>(0x1122334455667788ull & mask));
				else
					std::snprintf(text, sizeof(text), "DEV9read%u 10000010", bits);
				const u64 answer = bits == 8 ? 0xd8 : bits == 16 ? 0xd916 : 0xd9000032;
				add({"DEV9", 0x14000010, 0, false, O::Calls, write ? 0 : answer, {text}});
			}
			else
				add({"DEV9", 0x14000010, 0, false, O::TlbMiss});
			// The IOP hardware registers: 8/16/32 bits through the IOP's routines, wider a TLB miss.
			if (bits > 32)
			{
				add({"IOP hw", 0x1f800100, 0, false, O::TlbMiss});
				add({"IOP hw page 1", 0x1f801100, 0, false, O::TlbMiss});
				add({"IOP hw page 3", 0x1f803100, 0, false, O::TlbMiss});
				add({"IOP hw page 8", 0x1f808100, 0, false, O::TlbMiss});
			}
			else
				add({"IOP hw", 0x1f800100, 0, false, O::Direct});
			// An EE hardware page and the FIFO page route to their units; 8-bit reads give the image byte
			// of every page without asking the unit.
			if (!write && bits == 8)
			{
				eeHw8(0x10002031) = 0x31;
				add({"IPU register, 8 bits", 0x10002031, 0, false, O::Value, 0x31});
				add({"GIF FIFO, 8 bits", 0x10006000, 0, false, O::Value, 0});
			}
			else if (!write)
			{
				const u64 word = 0xd47aull & ((1ull << std::min(bits, 32u)) - 1);
				add({"IPU register",
					 0x10002030,
					 0,
					 false,
					 O::Calls,
					 bits >= 64 ? (0x64ull << 32) | 0xd47a : word,
					 {bits >= 64 ? "ipuRead64 10002030" : "ipuRead 10002030"}});
				char text[40];
				std::snprintf(text, sizeof(text), "fifoRead%u 10006000", bits);
				add({"GIF FIFO", 0x10006000, 0, false, O::Calls, bits >= 64 ? 0xaaaaaaaaaaaaaaaaull : 0, {text}});
			}
			// The GS: 64/128-bit writes stored raw away from the first two pages.
			if (write && bits >= 64)
				add({"GS page 2", 0x12002010, 0, false, O::Direct});
		}
	}
	for (const Probe& p : probes)
		Run(p);
}

TEST_F(EeMemoryMapTest, TheGsPagesUseTheGsRoutinesByPage)
{
	const EeMemoryHandlerIds& ids = eeMemoryHandlers;
	const auto cell = [](vtlbHandlerId id, u32 width, u32 write) { return vtlbHandlerCell(width, write, id); };
	const auto fn = [](auto* routine) { return reinterpret_cast<void*>(routine); };
	for (vtlbHandlerId id : {ids.gs, ids.gsPage0, ids.gsPage1})
	{
		EXPECT_EQ(cell(id, VtlbWidth8, 0), fn(&gsRead8));
		EXPECT_EQ(cell(id, VtlbWidth128, 0), fn(&gsRead128));
		EXPECT_EQ(cell(id, VtlbWidth8, 1), fn(&gsWrite8));
		EXPECT_EQ(cell(id, VtlbWidth16, 1), fn(&gsWrite16));
		EXPECT_EQ(cell(id, VtlbWidth32, 1), fn(&gsWrite32));
	}
	EXPECT_EQ(cell(ids.gs, VtlbWidth64, 1), fn(&gsWrite64Generic));
	EXPECT_EQ(cell(ids.gs, VtlbWidth128, 1), fn(&gsWrite128Generic));
	EXPECT_EQ(cell(ids.gsPage0, VtlbWidth64, 1), fn(&gsWrite64Page0));
	EXPECT_EQ(cell(ids.gsPage0, VtlbWidth128, 1), fn(&gsWrite128Page0));
	EXPECT_EQ(cell(ids.gsPage1, VtlbWidth64, 1), fn(&gsWrite64Page1));
	EXPECT_EQ(cell(ids.gsPage1, VtlbWidth128, 1), fn(&gsWrite128Page1));
	EXPECT_EQ(vtlbPhysicalMap[0x12000], static_cast<u32>(ids.gsPage0) | VtlbHandlerBit);
	EXPECT_EQ(vtlbPhysicalMap[0x12001], static_cast<u32>(ids.gsPage1) | VtlbHandlerBit);
	EXPECT_EQ(vtlbPhysicalMap[0x1200f], static_cast<u32>(ids.gs) | VtlbHandlerBit);

	// Through the map: reads of any page come from the block at address & 0x13ff, wide writes of the
	// other pages land in it raw.
	const u32 value = 0xcafe1234;
	std::memcpy(GsPrivRegs + 0x1010, &value, 4);
	EXPECT_EQ(vtlbRead32(0x1200d010), value);
	EXPECT_EQ(vtlbRead16(0xb2003012), 0xcafe);
	const u64 raw = 0x0102030405060708ull;
	vtlbWrite64(0x12004008, &raw);
	u64 back = 0;
	std::memcpy(&back, GsPrivRegs + 0x8, 8);
	EXPECT_EQ(back, raw);
}

TEST_F(EeMemoryMapTest, Dev9AccessesAreLoggedAfterThePlugInAnswers)
{
	ConsoleCapture capture;
	EXPECT_EQ(vtlbRead8(0x14000001), 0xd8);
	vtlbWrite16(0xb4000002, 0xbeef);
	vtlbRead32(0x14000004);
	vtlbWrite32(0x14000008, 0x12345678);
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"DEV9 read8 10000001: d8", "DEV9 write16 10000002: beef",
										"DEV9 read32 10000004: d9000032", "DEV9 write32 10000008: 12345678"}));
}

TEST_F(EeMemoryMapTest, The1a000006CounterRunsOneTwoZero)
{
	const u16 first = vtlbRead16(0x1a000006);
	const u16 second = vtlbRead16(0x1a000006);
	const u16 third = vtlbRead16(0x1a000006);
	EXPECT_LT(first, 3);
	EXPECT_EQ(second, (first + 1) % 3);
	EXPECT_EQ(third, (second + 1) % 3);
	EXPECT_EQ(vtlbRead16(0x1a000004), 0); // other addresses do not count
	EXPECT_EQ(vtlbRead16(0x1a000006), (third + 1) % 3);
}

TEST_F(EeMemoryMapTest, AChangedVu0MicroWordDropsTheCompiledCodeFirst)
{
	VU0.microMem[0x10] = 0;
	vtlbWrite8(0x11000010, 0); // unchanged: nothing to drop
	EXPECT_TRUE(vu0.clears.empty());
	vtlbWrite32(0x11002018, 0x12345678); // the micro memory's third view: offset 0x018
	const u128 v = u128::From64(1, 2);
	vtlbWrite128(0x11000020, &v);
	vtlbWrite128(0x11000020, &v);
	EXPECT_EQ(vu0.clears, (std::vector<std::string>{"clear 24 8", "clear 32 16"}));
	u32 stored;
	std::memcpy(&stored, VU0.microMem + 0x18, 4);
	EXPECT_EQ(stored, 0x12345678u);
	EXPECT_EQ(vtlbRead32(0x11003018), 0x12345678u);
}

TEST_F(EeMemoryMapTest, Vu1MemoryGoesThroughTheWorkerOnlyWhileItIsInUse)
{
	struct Case
	{
		bool worker;
		u32 ringWords; // words queued to the VU1 worker: a micro write of 8 bytes and a data write of 4
		std::vector<std::string> clears;
	};
	const Case cases[] = {
		{false, 0, {"clear 16 8"}},
		{true, (3 + 2) + (3 + 1), {}},
	};
	for (const Case& c : cases)
	{
		EmuConfig.Cpu.Recompiler.EnableVU1 = c.worker;
		EmuConfig.Cpu.Recompiler.UseMicroVU1 = c.worker;
		EmuConfig.Speedhacks.vuThread = c.worker;
		Calls().clear();
		vu1.clears.clear();
		std::memset(VU1.microMem, 0, 0x4000);
		std::memset(VU1.dataMem, 0, 0x4000);
		const u32 ringBefore = vu1Thread.WritePos();
		const u64 code = 0x8000033c000002ffull;
		vtlbWrite64(0x11008010, &code);
		vtlbWrite32(0x1100c020, 0x3f800000);
		u64 back = 0;
		vtlbRead64(0x11008010, &back); // waits for the worker (not started here: nothing to wait for)
		vtlbRead32(0x1100c020);
		EXPECT_EQ(Calls(), std::vector<std::string>{}) << c.worker;
		EXPECT_EQ((vu1Thread.WritePos() - ringBefore) & MtvuThread::RingMask, c.ringWords) << c.worker;
		EXPECT_EQ(vu1.clears, c.clears) << c.worker;
		EXPECT_EQ(back, c.worker ? 0u : code) << "with the worker the write is queued, not done";
	}
}

TEST_F(EeMemoryMapTest, AddressesAliasThroughTheKernelSegmentsAndTheBiosIsInRom)
{
	eeMemory->Main[0x100000] = 0x77;
	EXPECT_EQ(vtlbRead8(0x00100000), 0x77);
	EXPECT_EQ(vtlbRead8(0x80100000), 0x77);
	EXPECT_EQ(vtlbRead8(0xa0100000), 0x77);
	EXPECT_EQ(vtlbRead32(0xbfc00000 + TestBios::MarkerOffset), TestBios::MarkerWord);
	EXPECT_EQ(vtlbRead32(0x1fc00000 + TestBios::MarkerOffset), TestBios::MarkerWord);
	// The ROM is direct; the EROM, ROM1 and ROM2 windows show their areas.
	eeMemory->EROM[4] = 0xe4;
	eeMemory->ROM1[4] = 0x14;
	eeMemory->ROM2[4] = 0x24;
	EXPECT_EQ(vtlbRead8(0x1e040004), 0xe4);
	EXPECT_EQ(vtlbRead8(0x1e000004), 0x14);
	EXPECT_EQ(vtlbRead8(0x1e400004), 0x24);
	// Virtual 0x20000000-0x7fffffff is unmapped until the TLB says otherwise.
	const u32 before = vtlbUnmappedVirtualCalls();
	ConsoleCapture capture;
	EXPECT_EQ(vtlbRead8(0x20000000), 0);
	EXPECT_EQ(vtlbUnmappedVirtualCalls(), before + 1);
}

TEST_F(EeMemoryMapTest, TheIopRamWindowMirrorsItsTwoMegabytes)
{
	iopMemory->Main[0x1ffff0] = 0x5a;
	EXPECT_EQ(vtlbRead8(0x1c1ffff0), 0x5a);
	EXPECT_EQ(vtlbRead8(0x1c7ffff0), 0x5a); // the fourth view: no host memory past the IOP block is reached
	u128 wide{};
	vtlbRead128(0x1c7ffff0, &wide);
	EXPECT_EQ(wide._u8[0], 0x5a);
}

TEST_F(EeMemoryMapTest, EeStoresOntoPagesOfIopCodeDropThatCodeOnceAndStayDirect)
{
	// A recompiled IOP block over the end of page 0x12000 and the start of page 0x13000.
	iopEeWindowProtect(0x12ff0, 0x20);
	EXPECT_TRUE(iopEeWindowIsProtected(0x12000));
	EXPECT_TRUE(iopEeWindowIsProtected(0x13000));
	EXPECT_FALSE(iopEeWindowIsProtected(0x11000));
	EXPECT_FALSE(iopEeWindowIsProtected(0x14000));
	iopMemory->Main[0x12ff0] = 0x11;
	EXPECT_EQ(vtlbRead8(0xbc012ff0), 0x11); // reads never fault
	EXPECT_TRUE(MachineMemory::Invalidations().empty());

	struct Case
	{
		const char* what;
		u32 addr;
		u32 bits;
		u32 ramOffset;
		std::vector<std::string> invalidations;
	};
	const Case cases[] = {
		{"a word through kseg1 onto the first page", 0xbc012ff0, 32, 0x12ff0, {"iop 12000 1024"}},
		{"the same page again: direct now", 0xbc012ff4, 32, 0x12ff4, {}},
		{"a byte through the fourth mirror onto the second page", 0x1c613004, 8, 0x13004, {"iop 13000 1024"}},
		{"a quadword onto a page without code", 0x1c014000, 128, 0x14000, {}},
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.what);
		MachineMemory::Invalidations().clear();
		Access(c.addr, c.bits, true, 0x5a);
		EXPECT_EQ(MachineMemory::Invalidations(), c.invalidations);
		EXPECT_EQ(iopMemory->Main[c.ramOffset], 0x5a);
	}
	EXPECT_FALSE(iopEeWindowIsProtected(0x12000));
	EXPECT_FALSE(iopEeWindowIsProtected(0x13000));

	// The IOP's own stores go through its view: never trapped, they drop the word they change themselves.
	iopEeWindowProtect(0x20000, 4);
	MachineMemory::Invalidations().clear();
	iopWrite32(0x20000, 5);
	EXPECT_EQ(MachineMemory::Invalidations(), (std::vector<std::string>{"iop 20000 1"}));
	EXPECT_TRUE(iopEeWindowIsProtected(0x20000));

	// A recompiler reset lifts every protection.
	iopEeWindowUnprotectAll();
	MachineMemory::Invalidations().clear();
	vtlbWrite32(0x1c020000, 6);
	EXPECT_TRUE(MachineMemory::Invalidations().empty());
	EXPECT_EQ(iopMemory->Main[0x20000], 6);
}

TEST_F(EeMemoryMapTest, IntcStatRebindingSwitchesOnlyTheWaitLoopReads)
{
	// With the switch on, a 16- or 32-bit read of INTC_STAT (a guest's wait loop) brings the EE to its next
	// event; byte reads, other registers of the page and writes leave the clock alone. With it off, no read does.
	struct Access
	{
		const char* what;
		std::function<void()> run;
		bool waits; // when the switch is on
	};
	const Access accesses[] = {
		{"32-bit INTC_STAT", [] { EXPECT_EQ(vtlbRead32(INTC_STAT), 0x404u); }, true},
		{"16-bit INTC_STAT", [] { EXPECT_EQ(vtlbRead16(INTC_STAT), 0x404u); }, true},
		{"8-bit INTC_STAT", [] { EXPECT_EQ(vtlbRead8(INTC_STAT), 0x04u); }, false},
		{"32-bit INTC_MASK", [] { vtlbRead32(INTC_MASK); }, false},
		{"INTC_STAT write", [] { vtlbWrite32(INTC_STAT, 0); }, false},
	};
	for (bool spin : {true, false})
	{
		EmuConfig.Speedhacks.IntcStat = spin;
		eeMemBindIntcStatHandlers();
		for (const Access& access : accesses)
		{
			SCOPED_TRACE(testing::Message() << access.what << (spin ? ", switch on" : ", switch off"));
			eeHw32(INTC_STAT) = 0x404;
			cpuRegs.cycle = 1000;
			eeNextEventCycle = 5000;
			access.run();
			EXPECT_EQ(cpuRegs.cycle, spin && access.waits ? 5000u : 1000u);
		}
	}
	eeHw32(INTC_STAT) = 0;
}

TEST_F(EeMemoryMapTest, TheIopPagesUseTheIopsRoutines)
{
	const EeMemoryHandlerIds& ids = eeMemoryHandlers;
	struct Case
	{
		vtlbHandlerId id;
		void* r8;
		void* r32;
		void* w16;
	};
	const Case cases[] = {
		{ids.iopHw, reinterpret_cast<void*>(&iopHwReadPlain8), reinterpret_cast<void*>(&iopHwReadPlain32),
		 reinterpret_cast<void*>(&iopHwWritePlain16)},
		{ids.iopHwPage1, reinterpret_cast<void*>(&iopHwRead8Page1), reinterpret_cast<void*>(&iopHwRead32Page1),
		 reinterpret_cast<void*>(&iopHwWrite16Page1)},
		{ids.iopHwPage3, reinterpret_cast<void*>(&iopHwRead8Page3), reinterpret_cast<void*>(&iopHwRead32Page3),
		 reinterpret_cast<void*>(&iopHwWrite16Page3)},
		{ids.iopHwPage8, reinterpret_cast<void*>(&iopHwRead8Page8), reinterpret_cast<void*>(&iopHwRead32Page8),
		 reinterpret_cast<void*>(&iopHwWrite16Page8)},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(vtlbHandlerCell(VtlbWidth8, 0, c.id), c.r8);
		EXPECT_EQ(vtlbHandlerCell(VtlbWidth32, 0, c.id), c.r32);
		EXPECT_EQ(vtlbHandlerCell(VtlbWidth16, 1, c.id), c.w16);
	}
	EXPECT_EQ(vtlbPhysicalMap[0x1f801], static_cast<u32>(ids.iopHwPage1) | VtlbHandlerBit);
	EXPECT_EQ(vtlbPhysicalMap[0x1f802], static_cast<u32>(ids.iopHw) | VtlbHandlerBit);
	// The EE sees the IOP's image.
	iopHw32(0x1f800100) = 0x0badf00d;
	EXPECT_EQ(vtlbRead32(0xbf800100), 0x0badf00du);
}

// --------------------------------------------------------------------------------------
//  RAM write protection
// --------------------------------------------------------------------------------------
TEST_F(EeMemoryMapTest, AWriteToAProtectedPageUnprotectsItAndDropsItsCode)
{
	ConsoleCapture capture;
	ConsoleLogSource& perf = SysConsole.eeRecPerf;
	const bool wasEnabled = perf.Enabled;
	perf.Enabled = true;

	ramProtectPage(0x00123456);
	ramProtectPage(0x00123000); // already protected: nothing
	const RamProtectRecord& record = ramProtectTable[0x123];
	EXPECT_EQ(record.mode, 1);
	EXPECT_EQ(record.address, 0x00123000u);

	volatile u8* const byte = eeMemory->Main + 0x123010;
	*byte = 0x42; // faults once
	std::atomic_signal_fence(std::memory_order_seq_cst);
	EXPECT_EQ(*byte, 0x42);
	EXPECT_EQ(record.mode, 2);
	EXPECT_EQ(MachineMemory::Invalidations(), (std::vector<std::string>{"ee 123000 1024"}));

	ramProtectPage(0x00123000);
	EXPECT_EQ(record.mode, 1);
	perf.Enabled = wasEnabled;
	EXPECT_EQ(ConsoleCapture::Lines(),
			  (std::vector<std::string>{"Protected page @ 0x00123", "Re-protecting page @ 0x00123"}));

	ramUnprotectPage(0x00123000);
	EXPECT_EQ(record.mode, 2);
	*byte = 0x43; // no fault now
	EXPECT_EQ(MachineMemory::Invalidations().size(), 2u);
	ramProtectResetAll();
	EXPECT_EQ(record.mode, 0);
}

TEST_F(EeMemoryMapTest, ProtectingAnythingButMainRamIsIgnored)
{
	const RamProtectRecord before[4] = {ramProtectTable[0], ramProtectTable[1], ramProtectTable[0x1fff],
										ramProtectTable[0x1ffe]};
	for (u32 address : {0x10000000u, 0x1fc00000u, 0x11004000u, 0x1c000000u, 0x02000000u})
		ramProtectPage(address);
	EXPECT_EQ(std::memcmp(&before[0], &ramProtectTable[0], sizeof(RamProtectRecord)), 0);
	for (const RamProtectRecord& r : ramProtectTable)
		ASSERT_EQ(r.mode, 0);
	// The pages stay writable.
	eeMemory->ROM[0] = 1;
	iopMemory->Main[0] = 1;
}

TEST_F(EeMemoryMapTest, AFaultOutsideMainRamIsLeftToOtherListeners)
{
	bool handled = false;
	ramProtectFaultHandler(reinterpret_cast<uptr>(eeMemory->Main) + EeMemoryLayout::MainSize, handled);
	EXPECT_FALSE(handled);
	ramProtectFaultHandler(reinterpret_cast<uptr>(eeMemory->Main) - 1, handled);
	EXPECT_FALSE(handled);
	ramProtectFaultHandler(reinterpret_cast<uptr>(eeMemory->Main) + 0x1ffffff, handled);
	EXPECT_TRUE(handled);
}
} // namespace

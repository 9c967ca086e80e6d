#include "EeTestSupport.h"

#include "EE/Tlb.h"
#include "System/CpuProviders.h"

#include <string>

namespace
{
constexpr u32 casesBase = 0x130000;
constexpr u32 Slot(u32 n)
{
	return casesBase + n * 32;
}
constexpr u32 slotMtcIndex = 15, slotTlbwi = 17, slotTlbwr = 18, slotTlbp = 19, slotTlbr = 20;
constexpr u32 a0 = 4;

// EntryLo for a physical page: PFN in bits 6-25, valid bit 1, global bit 0.
constexpr u32 Lo(u32 physical, bool valid = true, bool global = false)
{
	return ((physical >> 12) << 6) | (valid ? 2 : 0) | (global ? 1 : 0);
}

std::vector<u32> invalidated;

class TlbTest : public EeStateTest
{
protected:
	R5900CpuProvider recordingProvider = eeInterpreterProvider;

	void SetUp() override
	{
		EeStateTest::SetUp();
		FakeEeBus::Clear();
		FakeEeBus::LoadFile(EE_COP0_CASES_BIN, casesBase);
		invalidated.clear();
		recordingProvider.invalidateRange = [](u32 address, u32 words)
		{
			EXPECT_EQ(words, 1024u);
			invalidated.push_back(address);
		};
		eeActiveProvider = &recordingProvider;
	}
	void TearDown() override { eeActiveProvider = nullptr; }

	static void Run(u32 slot) { EeRunRange(Slot(slot), Slot(slot + 1)); }

	static void Write(u32 index, u32 pageMask, u32 entryHi, u32 lo0, u32 lo1)
	{
		EeCop0Registers& cp0 = cpuRegs.cp0;
		cp0.n.Index = index;
		cp0.n.PageMask = pageMask;
		cp0.n.EntryHi = entryHi;
		cp0.n.EntryLo0 = lo0;
		cp0.n.EntryLo1 = lo1;
		Run(slotTlbwi);
	}
};

TEST_F(TlbTest, FourKilobytePagePair)
{
	Write(3, 0, 0x00400000, Lo(0x10000), Lo(0x23000));
	EXPECT_EQ(FakeEeBus::TakeMapCalls(),
			  (std::vector<std::string>{"map 400000->10000 1000", "map 401000->23000 1000"}));
	EXPECT_EQ(invalidated, (std::vector<u32>{0x400000, 0x401000}));
	const EeTlbEntry& e = eeTlb[3];
	EXPECT_EQ(e.mask, 0u);
	EXPECT_EQ(e.invMask, 0xFFFu);
	EXPECT_EQ(e.vpn2, 0x400000u);
	EXPECT_EQ(e.pfn0, 0x10000u);
	EXPECT_EQ(e.pfn1, 0x23000u);
	EXPECT_EQ(e.scratchpad, 0u);
}

TEST_F(TlbTest, SixteenKilobytePagesMapFourPagesEach)
{
	Write(0, 0x6000, 0x00810000, Lo(0x100000), Lo(0x200000));
	EXPECT_EQ(FakeEeBus::TakeMapCalls(),
			  (std::vector<std::string>{"map 810000->100000 1000", "map 811000->101000 1000", "map 812000->102000 1000",
										"map 813000->103000 1000", "map 814000->200000 1000", "map 815000->201000 1000",
										"map 816000->202000 1000", "map 817000->203000 1000"}));
	EXPECT_EQ(invalidated.size(), 8u);
}

TEST_F(TlbTest, SixteenMegabytePagePair)
{
	Write(1, 0x1FFE000, 0x02000000, Lo(0x01000000), Lo(0x00000000));
	const std::vector<std::string> calls = FakeEeBus::TakeMapCalls();
	ASSERT_EQ(calls.size(), 8192u);
	EXPECT_EQ(calls.front(), "map 2000000->1000000 1000");
	EXPECT_EQ(calls[4095], "map 2fff000->1fff000 1000");
	EXPECT_EQ(calls[4096], "map 3000000->0 1000");
	EXPECT_EQ(calls.back(), "map 3fff000->fff000 1000");
}

TEST_F(TlbTest, InvalidEvenPageMapsOnlyTheOddOne)
{
	Write(2, 0, 0x00400000, Lo(0x10000, false), Lo(0x23000));
	EXPECT_EQ(FakeEeBus::TakeMapCalls(), std::vector<std::string>{"map 401000->23000 1000"});
}

TEST_F(TlbTest, RewritingUnmapsTheOldPagesFirst)
{
	Write(5, 0, 0x00400000, Lo(0x10000), Lo(0x23000));
	FakeEeBus::TakeMapCalls();
	invalidated.clear();
	Write(5, 0, 0x00600000, Lo(0x30000), Lo(0x30000, false));
	EXPECT_EQ(FakeEeBus::TakeMapCalls(),
			  (std::vector<std::string>{"unmap 400000 1000", "unmap 401000 1000", "map 600000->30000 1000"}));
	EXPECT_EQ(invalidated, (std::vector<u32>{0x400000, 0x401000, 0x600000}));
}

TEST_F(TlbTest, ScratchpadEntryMapsOnlyTheScratchpad)
{
	Write(0, 0, 0x70000000, 0x80000000 | Lo(0x10000), Lo(0x11000));
	EXPECT_EQ(FakeEeBus::TakeMapCalls(), std::vector<std::string>{"buffer 70000000 scratchpad"});
	EXPECT_NE(eeTlb[0].scratchpad, 0u);
	Write(0, 0, 0x00400000, Lo(0x10000, false), Lo(0x10000, false));
	EXPECT_EQ(FakeEeBus::TakeMapCalls(), std::vector<std::string>{"unmap 70000000 4000"});
}

TEST_F(TlbTest, WriteRandomUsesRandom)
{
	EeCop0Registers& cp0 = cpuRegs.cp0;
	cp0.n.Random = 9;
	cp0.n.Index = 0;
	cp0.n.EntryHi = 0x00500000;
	cp0.n.EntryLo0 = Lo(0x40000);
	Run(slotTlbwr);
	EXPECT_EQ(eeTlb[9].vpn2, 0x500000u);
	EXPECT_EQ(eeTlb[0].vpn2, 0u);
}

TEST_F(TlbTest, ProbeFindsVpnAndAsidOrGlobal)
{
	Write(7, 0, 0x00400021, Lo(0x10000), Lo(0x11000));                               // ASID 0x21
	Write(12, 0x6000, 0x00808042, Lo(0x20000, true, true), Lo(0x21000, true, true)); // global
	const struct
	{
		u32 entryHi;
		u32 index;
	} cases[] = {
		{0x00400021, 7},          {0x00401021, 7}, // the odd page of the same pair
		{0x00400022, 0x80000000},                  // another ASID
		{0x0080C055, 12},                          // a global entry matches any ASID, within its 32 KB pair
		{0x00900000, 0x80000000},
	};
	for (const auto& c : cases)
	{
		cpuRegs.cp0.n.EntryHi = c.entryHi;
		cpuRegs.cp0.n.Index = 1;
		Run(slotTlbp);
		EXPECT_EQ(cpuRegs.cp0.n.Index, c.index) << std::hex << c.entryHi;
	}
}

TEST_F(TlbTest, ReadMasksEntryHiAndCopiesTheGlobalBit)
{
	Write(40, 0x6000, 0x12347FFF, Lo(0x20000) | 0x39, Lo(0x21000) | 0x38);
	EeCop0Registers& cp0 = cpuRegs.cp0;
	cp0.n.PageMask = cp0.n.EntryHi = cp0.n.EntryLo0 = cp0.n.EntryLo1 = 0;
	cp0.n.Index = 40;
	Run(slotTlbr);
	EXPECT_EQ(cp0.n.PageMask, 0x6000u);
	EXPECT_EQ(cp0.n.EntryHi, 0x12347FFFu & ~(0x6000u | 0x1F00u));
	// Bit 0 of both comes from bit 12 of the stored EntryHi (set here).
	EXPECT_EQ(cp0.n.EntryLo0, (Lo(0x20000) | 0x39) | 1);
	EXPECT_EQ(cp0.n.EntryLo1, (Lo(0x21000) | 0x38) | 1);
}

TEST_F(TlbTest, IndexBeyondTheTableIsRefused)
{
	Write(4, 0, 0x00400000, Lo(0x10000), Lo(0x11000));
	FakeEeBus::TakeMapCalls();

	cpuRegs.gpr[a0].UD[0] = 52;
	Run(slotMtcIndex); // refused: Index keeps 4
	EXPECT_EQ(cpuRegs.cp0.n.Index, 4u);

	// A register file restored from elsewhere may still hold such a value.
	EeCop0Registers& cp0 = cpuRegs.cp0;
	cp0.n.Index = 52;
	cp0.n.PageMask = 0x1234;
	cp0.n.EntryHi = 0x5678;
	Run(slotTlbr);
	EXPECT_EQ(cp0.n.PageMask, 0x1234u);
	EXPECT_EQ(cp0.n.EntryHi, 0x5678u);
	Run(slotTlbwi);
	cp0.n.Random = 63;
	Run(slotTlbwr);
	EXPECT_TRUE(FakeEeBus::TakeMapCalls().empty());
}

TEST_F(TlbTest, MapEntryAfterALoad)
{
	Write(6, 0, 0x00400000, Lo(0x10000), Lo(0x11000));
	FakeEeBus::TakeMapCalls();
	eeTlbMapEntry(6);
	EXPECT_EQ(FakeEeBus::TakeMapCalls(),
			  (std::vector<std::string>{"map 400000->10000 1000", "map 401000->11000 1000"}));
}
} // namespace

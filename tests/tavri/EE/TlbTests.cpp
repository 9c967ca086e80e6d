/*
 * Runs the EE's TLB instructions from a prebuilt case binary and checks what they do to the eeTlb
 * fields, to the page a virtual address reads from, and to the list of ranges the active CPU
 * provider is told to invalidate. A test usually fills the COP0 registers through Write, which
 * ends in a tlbwi, and then probes addresses with PageSeenAt. That works because SetUp marks each
 * low physical page with its own number plus one.
 */
#include "EeTestSupport.h"

#include "ConsoleCapture.h"

#include "EE/Tlb.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"
#include "System/CpuProviders.h"

#include <string>

namespace
{
constexpr u32 casesBase = 0x130000;
// Cases lie 32 bytes apart, so slot 17 starts at 0x130220. Run stops at the start of the next
// slot.
constexpr u32 Slot(u32 n)
{
	return casesBase + n * 32;
}
constexpr u32 slotMtcIndex = 15, slotTlbwi = 17, slotTlbwr = 18, slotTlbp = 19, slotTlbr = 20;
constexpr u32 a0 = 4;

// EntryLo for a physical page: PFN in bits 6-25, valid bit 1, global bit 0.
constexpr u32 Lo(u32 physical, bool valid = true, bool global = false)
{
	// Lo(0x23000) gives (0x23 << 6) | 2 = 0x8C2.
	return ((physical >> 12) << 6) | (valid ? 2 : 0) | (global ? 1 : 0);
}

// Kept at namespace scope because the callback that fills it captures nothing; SetUp must
// therefore empty it for each test.
std::vector<u32> invalidated;

// Virtual addresses above 0x20000000 in the user half are unmapped until a TLB entry maps them.
class TlbTest : public EeStateTest
{
protected:
	// A copy of the interpreter provider, so replacing one callback leaves the shared one
	// untouched.
	R5900CpuProvider recordingProvider = eeInterpreterProvider;
	ConsoleCapture capture; // misses log

	void SetUp() override
	{
		EeStateTest::SetUp();
		EeTestMemory::Reset();
		// The page fill below runs after this load and overwrites the first word of slots 0
		// (0x130000) and 32 (0x130400). The slots used here, 15 to 20, lie between them.
		EeTestMemory::LoadFile(EE_COP0_CASES_BIN, casesBase);
		// Every page of the low 32 MB holds its physical page number plus one at each KB.
		for (u32 page = 0; page < 0x2000; ++page)
			for (u32 offset = 0; offset < 4096; offset += 1024)
				EeTestMemory::Write32(page * 4096 + offset, page + 1);
		invalidated.clear();
		recordingProvider.invalidateRange = [](u32 address, u32 words)
		{
			// 1024 words are one 4 KB page, so the list gets one address per page whatever the
			// entry's page size.
			EXPECT_EQ(words, 1024u);
			invalidated.push_back(address);
		};
		eeActiveProvider = &recordingProvider;
	}
	// The provider is a member of the fixture, so the global pointer must not outlive the test.
	void TearDown() override { eeActiveProvider = nullptr; }

	static void Run(u32 slot) { EeRunRange(Slot(slot), Slot(slot + 1)); }

	// Leaves Index and the other COP0 fields holding the written values; a test that needs
	// different ones must set them afterwards.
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

	// The physical page a virtual address reads from, or -1 for an unmapped page (which reads 0).
	static s64 PageSeenAt(u32 address) { return static_cast<s64>(vtlbRead32(address)) - 1; }
};

TEST_F(TlbTest, FourKilobytePagePair)
{
	Write(3, 0, 0x30400000, Lo(0x10000), Lo(0x23000));
	EXPECT_EQ(PageSeenAt(0x30400000), 0x10);
	EXPECT_EQ(PageSeenAt(0x30400C00), 0x10);
	EXPECT_EQ(PageSeenAt(0x30401400), 0x23);
	EXPECT_EQ(PageSeenAt(0x30402000), -1);
	EXPECT_EQ(PageSeenAt(0x303FF000), -1);
	EXPECT_EQ(invalidated, (std::vector<u32>{0x30400000, 0x30401000}));
	const EeTlbEntry& e = eeTlb[3];
	EXPECT_EQ(e.mask, 0u);
	EXPECT_EQ(e.invMask, 0xFFFu);
	EXPECT_EQ(e.vpn2, 0x30400000u);
	EXPECT_EQ(e.pfn0, 0x10000u);
	EXPECT_EQ(e.pfn1, 0x23000u);
	EXPECT_EQ(e.scratchpad, 0u);
}

TEST_F(TlbTest, SixteenKilobytePagesMapFourPagesEach)
{
	// Mask 0x6000 selects 16 KB pages: the even one covers 0x30810000 to 0x30813FFF, the odd one
	// ends before 0x30818000. Eight 4 KB pages are invalidated in all.
	Write(0, 0x6000, 0x30810000, Lo(0x100000), Lo(0x200000));
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_EQ(PageSeenAt(0x30810000 + i * 4096), 0x100 + i);
		EXPECT_EQ(PageSeenAt(0x30814000 + i * 4096), 0x200 + i);
	}
	EXPECT_EQ(PageSeenAt(0x30818000), -1);
	EXPECT_EQ(invalidated.size(), 8u);
}

TEST_F(TlbTest, SixteenMegabytePagePair)
{
	Write(1, 0x1FFE000, 0x32000000, Lo(0x01000000), Lo(0x00000000));
	EXPECT_EQ(PageSeenAt(0x32000000), 0x1000);
	EXPECT_EQ(PageSeenAt(0x32FFF000), 0x1FFF);
	// Physical page 0 holds 1, which tells it apart from an unmapped read of 0.
	EXPECT_EQ(PageSeenAt(0x33000000), 0);
	EXPECT_EQ(PageSeenAt(0x33FFF400), 0xFFF);
	EXPECT_EQ(PageSeenAt(0x34000000), -1);
	// Two 16 MB pages make 2 * 4096 pages of 4 KB.
	EXPECT_EQ(invalidated.size(), 8192u);
}

TEST_F(TlbTest, InvalidEvenPageMapsOnlyTheOddOne)
{
	Write(2, 0, 0x30400000, Lo(0x10000, false), Lo(0x23000));
	EXPECT_EQ(PageSeenAt(0x30400000), -1);
	EXPECT_EQ(PageSeenAt(0x30401000), 0x23);
}

TEST_F(TlbTest, RewritingUnmapsTheOldPagesFirst)
{
	Write(5, 0, 0x30400000, Lo(0x10000), Lo(0x23000));
	invalidated.clear();
	Write(5, 0, 0x30600000, Lo(0x30000), Lo(0x30000, false));
	EXPECT_EQ(PageSeenAt(0x30400000), -1);
	EXPECT_EQ(PageSeenAt(0x30401000), -1);
	EXPECT_EQ(PageSeenAt(0x30600000), 0x30);
	// The old pair comes first, then the new even page. The new odd page is invalid and adds
	// nothing.
	EXPECT_EQ(invalidated, (std::vector<u32>{0x30400000, 0x30401000, 0x30600000}));
}

TEST_F(TlbTest, ScratchpadEntryMapsOnlyTheScratchpad)
{
	eeMemory->Scratch[0x3FFC] = 0x5A;
	// Nonzero, so that the 0 read at the end proves the scratchpad is unmapped rather than merely
	// empty.
	eeMemory->Scratch[0] = 0x11;
	// Bit 31 of EntryLo0 marks the entry as scratchpad. Both halves also carry valid page numbers,
	// which must be ignored.
	Write(0, 0, 0x70000000, 0x80000000 | Lo(0x10000), Lo(0x11000));
	EXPECT_NE(eeTlb[0].scratchpad, 0u);
	EXPECT_EQ(vtlbRead8(0x70003FFC), 0x5A);
	EXPECT_TRUE(invalidated.empty()); // its pages from pfn0 and pfn1 are not mapped

	Write(0, 0, 0x30400000, Lo(0x10000, false), Lo(0x10000, false));
	EXPECT_EQ(vtlbRead8(0x70000000), 0); // unmapped again
}

TEST_F(TlbTest, WriteRandomUsesRandom)
{
	EeCop0Registers& cp0 = cpuRegs.cp0;
	// Random and Index differ, so the entry that changes shows which register was used.
	cp0.n.Random = 9;
	cp0.n.Index = 0;
	cp0.n.PageMask = 0;
	cp0.n.EntryHi = 0x30500000;
	cp0.n.EntryLo0 = Lo(0x40000);
	cp0.n.EntryLo1 = 0;
	Run(slotTlbwr);
	EXPECT_EQ(eeTlb[9].vpn2, 0x30500000u);
	EXPECT_EQ(eeTlb[0].vpn2, 0u);
	EXPECT_EQ(PageSeenAt(0x30500000), 0x40);
}

TEST_F(TlbTest, ProbeFindsVpnAndAsidOrGlobal)
{
	Write(7, 0, 0x30400021, Lo(0x10000), Lo(0x11000));                               // ASID 0x21
	Write(12, 0x6000, 0x30808042, Lo(0x20000, true, true), Lo(0x21000, true, true)); // global
	// Bit 31 of Index reports a miss. Entry 12 spans 0x30808000 to 0x3080FFFF, so 0x3080C055 falls
	// in its odd half.
	const struct
	{
		u32 entryHi;
		u32 index;
	} cases[] = {
		{0x30400021, 7},          {0x30401021, 7}, // the odd page of the same pair
		{0x30400022, 0x80000000},                  // another ASID
		{0x3080C055, 12},                          // a global entry matches any ASID, within its 32 KB pair
		{0x30900000, 0x80000000},
	};
	for (const auto& c : cases)
	{
		cpuRegs.cp0.n.EntryHi = c.entryHi;
		// 1 is not an expected result, so a probe that leaves Index alone fails the check.
		cpuRegs.cp0.n.Index = 1;
		Run(slotTlbp);
		EXPECT_EQ(cpuRegs.cp0.n.Index, c.index) << std::hex << c.entryHi;
	}
}

TEST_F(TlbTest, ReadMasksEntryHiAndCopiesTheGlobalBit)
{
	Write(40, 0x6000, 0x32347FFF, Lo(0x20000) | 0x39, Lo(0x21000) | 0x38);
	EeCop0Registers& cp0 = cpuRegs.cp0;
	// Cleared so that the values checked below can only come from the tlbr.
	cp0.n.PageMask = cp0.n.EntryHi = cp0.n.EntryLo0 = cp0.n.EntryLo1 = 0;
	cp0.n.Index = 40;
	Run(slotTlbr);
	EXPECT_EQ(cp0.n.PageMask, 0x6000u);
	// Page-mask bits and bits 8 to 12 read back as zero: 0x32347FFF becomes 0x323400FF.
	EXPECT_EQ(cp0.n.EntryHi, 0x32347FFFu & ~(0x6000u | 0x1F00u));
	// Bit 0 of both comes from bit 12 of the stored EntryHi (set here).
	EXPECT_EQ(cp0.n.EntryLo0, (Lo(0x20000) | 0x39) | 1);
	// 0x38 was written with bit 0 clear, so this half shows that the bit is not simply read back.
	EXPECT_EQ(cp0.n.EntryLo1, (Lo(0x21000) | 0x38) | 1);
}

TEST_F(TlbTest, IndexBeyondTheTableIsRefused)
{
	Write(4, 0, 0x30400000, Lo(0x10000), Lo(0x11000));
	invalidated.clear();

	// The R5900 has 48 TLB entries, so 47 is the last valid index.
	cpuRegs.gpr[a0].UD[0] = 52;
	Run(slotMtcIndex); // refused: Index keeps 4
	EXPECT_EQ(cpuRegs.cp0.n.Index, 4u);

	// A register file restored from elsewhere may still hold such a value.
	EeCop0Registers& cp0 = cpuRegs.cp0;
	cp0.n.Index = 52;
	// Marker values: they survive only if the tlbr writes nothing.
	cp0.n.PageMask = 0x1234;
	cp0.n.EntryHi = 0x5678;
	Run(slotTlbr);
	EXPECT_EQ(cp0.n.PageMask, 0x1234u);
	EXPECT_EQ(cp0.n.EntryHi, 0x5678u);
	Run(slotTlbwi);
	cp0.n.Random = 63;
	Run(slotTlbwr);
	EXPECT_TRUE(invalidated.empty());
	EXPECT_EQ(PageSeenAt(0x30400000), 0x10);
}

TEST_F(TlbTest, MapEntryRestoresTheEntrysPages)
{
	Write(6, 0, 0x30400000, Lo(0x10000), Lo(0x11000));
	// Unmapping removes the pages but keeps the entry's contents, from which eeTlbMapEntry
	// rebuilds the mapping.
	eeTlbUnmapEntry(6);
	EXPECT_EQ(PageSeenAt(0x30400000), -1);
	eeTlbMapEntry(6);
	EXPECT_EQ(PageSeenAt(0x30400000), 0x10);
	EXPECT_EQ(PageSeenAt(0x30401000), 0x11);
}
} // namespace

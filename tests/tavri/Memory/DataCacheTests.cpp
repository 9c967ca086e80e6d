#include "VtlbFixture.h"

#include "ConsoleCapture.h"

#include "Memory/DataCache.h"

#include "Utilities/VirtualMemory.h"

namespace
{
// RAM from 0x10000 to 0x20000 is cacheable through TLB entry 1.
class DataCacheTest : public VtlbTest
{
protected:
	void SetUp() override
	{
		VtlbTest::SetUp();
		m_savedTlb = eeTlb[1];
		cpuRegs.cp0.n.Config |= 0x10000;
		eeTlb[1] = EeTlbEntry{};
		eeTlb[1].entryLo0 = 3 << 3;
		eeTlb[1].pfn0 = 0x10000;
		eeTlb[1].pageMask = 0xffff;
		EmuConfig.Cpu.Recompiler.EnableEECache = true;
		vtlbUpdateCacheMode(false);
	}
	void TearDown() override
	{
		eeTlb[1] = m_savedTlb;
		VtlbTest::TearDown();
	}

	static u32 Tag(int set, int way) { return eeDataCache.sets[set].tag[way]; }
	// The tag page of a RAM address: its host address with bit 31 set.
	u32 PageOf(u32 addr) const
	{
		return ((static_cast<u32>(reinterpret_cast<uptr>(ram)) + addr) & 0xfffff000u) | 0x80000000u;
	}

	// Runs CACHE op, offset(base) with base register 4 holding `addr`.
	static void Cache(u32 op, u32 addr, s16 offset = 0)
	{
		cpuRegs.gpr[4].UL[0] = addr;
		cpuRegs.code = (0x2fu << 26) | (4u << 21) | (op << 16) | static_cast<u16>(offset);
		eeDataCacheInstruction();
	}

	EeTlbEntry m_savedTlb{};
};

constexpr u32 A1 = 0x10040; // three addresses of set 1, a page apart
constexpr u32 A2 = 0x11040;
constexpr u32 A3 = 0x12040;
constexpr int Set = 1;

TEST_F(DataCacheTest, TwoPagesFillBothWaysAndAThirdEvictsTheWayTheToggleNames)
{
	ram[A1] = 1;
	ram[A2] = 2;
	ram[A3] = 3;
	int way = -1;
	EXPECT_EQ(vtlbRead8(A1), 1);
	EXPECT_EQ(dcacheFindLine(A1, way), Set);
	EXPECT_EQ(way, 0);
	EXPECT_EQ(Tag(Set, 0), PageOf(A1) | DcacheValid | DcacheToggle);

	EXPECT_EQ(vtlbRead8(A2), 2);
	EXPECT_EQ(dcacheFindLine(A2, way), Set);
	EXPECT_EQ(way, 1);
	EXPECT_EQ(Tag(Set, 1), PageOf(A2) | DcacheValid | DcacheToggle);

	// Both toggles set: the victim is way 0, whose line A1 was.
	EXPECT_EQ(vtlbRead8(A3), 3);
	EXPECT_EQ(dcacheFindLine(A3, way), Set);
	EXPECT_EQ(way, 0);
	EXPECT_EQ(Tag(Set, 0), PageOf(A3) | DcacheValid);
	// The next miss takes way 1.
	EXPECT_EQ(vtlbRead8(A1), 1);
	EXPECT_EQ(dcacheFindLine(A1, way), Set);
	EXPECT_EQ(way, 1);
}

TEST_F(DataCacheTest, ADirtyVictimMakesTheAccessBypassTheCacheAndStays)
{
	vtlbWrite32(A1, 0x11111111); // way 0, dirty
	vtlbRead8(A2);               // way 1
	EXPECT_EQ(*reinterpret_cast<u32*>(ram + A1), 0u);
	const u32 dirtyTag = Tag(Set, 0);
	EXPECT_EQ(dirtyTag & (DcacheValid | DcacheDirty), DcacheValid | DcacheDirty);

	int way = -1;
	EXPECT_EQ(dcacheFindLine(A3, way), -1);
	vtlbWrite32(A3, 0x33333333);
	EXPECT_EQ(*reinterpret_cast<u32*>(ram + A3), 0x33333333u); // went to memory
	EXPECT_EQ(Tag(Set, 0), dirtyTag);                          // the dirty line is kept
	EXPECT_EQ(vtlbRead32(A1), 0x11111111u);
}

TEST_F(DataCacheTest, WideAccessesUseTheLineOffsetOfTheirSize)
{
	const u128 value = u128::From64(0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull);
	vtlbWrite128(A1 + 0x13, &value); // stored at line offset 0x10
	u128 back{};
	vtlbRead128(A1 + 0x10, &back);
	EXPECT_EQ(back, value);
	u64 half = 0;
	vtlbRead64(A1 + 0x1c, &half); // offset 0x18
	EXPECT_EQ(half, value.hi);
	EXPECT_EQ(vtlbRead16(A1 + 0x13), 0x0302); // offset 0x12
}

TEST_F(DataCacheTest, IndexLoadAndStoreMoveTagsAndWordsThroughTagLo)
{
	vtlbWrite32(A1 + 8, 0xcafef00d);
	Cache(16, A1); // way A & 1 = 0
	const u32 tag = cpuRegs.cp0.n.TagLo;
	EXPECT_EQ(tag, Tag(Set, 0));
	eeDataCache.sets[Set].tag[0] = 0;
	Cache(18, A1);
	EXPECT_EQ(Tag(Set, 0), tag);

	Cache(17, A1 + 8); // word (A >> 2) & 15 = 2... of way (A & 1) = 0
	EXPECT_EQ(cpuRegs.cp0.n.TagLo, 0xcafef00du);
	cpuRegs.cp0.n.TagLo = 0x12345678;
	Cache(19, A1 + 4);
	EXPECT_EQ(eeDataCache.sets[Set].data[0][1], 0x12345678u);
	// The offset field adds to the base register.
	Cache(17, A1, 8);
	EXPECT_EQ(cpuRegs.cp0.n.TagLo, 0xcafef00du);
}

TEST_F(DataCacheTest, InvalidationDropsTheDataAndKeepsOnlyTheToggle)
{
	struct Case
	{
		u32 op;
		bool writesBack;
	};
	for (const Case c : {Case{22, false}, Case{26, false}, Case{24, true}, Case{20, true}})
	{
		std::memset(&eeDataCache, 0, sizeof(eeDataCache));
		*reinterpret_cast<u32*>(ram + A1 + 4) = 0;
		vtlbWrite32(A1 + 4, 0xabcdef01);
		Cache(c.op, A1); // index ops: way A & 1 = 0; hit ops: the way holding A1
		EXPECT_EQ(Tag(Set, 0), DcacheToggle) << c.op;
		for (u32 w : eeDataCache.sets[Set].data[0])
			ASSERT_EQ(w, 0u) << c.op;
		EXPECT_EQ(*reinterpret_cast<u32*>(ram + A1 + 4), c.writesBack ? 0xabcdef01u : 0u) << c.op;
	}
}

TEST_F(DataCacheTest, HitOperationsOnAnUncachedLineDoNothing)
{
	vtlbWrite32(A1, 5);
	const EeDataCache before = eeDataCache;
	for (u32 op : {24u, 26u})
		Cache(op, A2);
	EXPECT_EQ(std::memcmp(&before, &eeDataCache, sizeof(before)), 0);
	EXPECT_EQ(*reinterpret_cast<u32*>(ram + A1), 0u);

	// Op 28 takes its line from way 0's tag and only the index bits of the address: asked for A2, it
	// writes back A1's line.
	Cache(28, A2);
	EXPECT_EQ(*reinterpret_cast<u32*>(ram + A1), 5u);
}

TEST_F(DataCacheTest, HitWriteBackWithoutInvalidateClearsOnlyTheDirtyBit)
{
	vtlbWrite32(A1 + 0x20, 0x600df00d);
	const u32 tag = Tag(Set, 0);
	Cache(28, A1);
	EXPECT_EQ(*reinterpret_cast<u32*>(ram + A1 + 0x20), 0x600df00du);
	EXPECT_EQ(Tag(Set, 0), tag & ~DcacheDirty);
	EXPECT_EQ(eeDataCache.sets[Set].data[0][8], 0x600df00du);
}

// A tag stored by the guest can name any host page; write-backs must still land in EE memory only.
TEST_F(DataCacheTest, AForgedTagIsNeverWrittenOutsideEeMemory)
{
	alignas(64) static u8 outside[0x2000];
	std::memset(outside, 0xee, sizeof(outside));
	const u32 forgedPage = (static_cast<u32>(reinterpret_cast<uptr>(outside) + 0xfff) & 0xfffff000u) | 0x80000000u;
	for (u32 op : {20u, 28u})
	{
		cpuRegs.cp0.n.TagLo = forgedPage | DcacheValid | DcacheDirty;
		Cache(18, A1);
		cpuRegs.cp0.n.TagLo = 0x41414141;
		Cache(19, A1);
		Cache(op, A1);
		for (u8 b : outside)
			ASSERT_EQ(b, 0xee) << op;
	}
	// A tag that names a RAM page is written back there.
	cpuRegs.cp0.n.TagLo = PageOf(A2) | DcacheValid | DcacheDirty;
	Cache(18, A1);
	cpuRegs.cp0.n.TagLo = 0x42424242;
	Cache(19, A1);
	Cache(20, A1);
	EXPECT_EQ(*reinterpret_cast<u32*>(ram + A2), 0x42424242u);
}

TEST_F(DataCacheTest, UnknownOperationsWarnOnlyForDevelopers)
{
	const bool devel = DevelLogEnabled;
	ConsoleCapture capture;
	DevelLogEnabled = false;
	Cache(5, A1);
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
	DevelLogEnabled = true;
	Cache(5, A1);
	Cache(7, A1);
	Cache(12, A1);
	DevelLogEnabled = devel;
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{"Cache mode 5 not impemented"}));
}
} // namespace

/*
 * Checks how the EE virtual map turns a guest address into either a host memory access or a call
 * of a registered handler routine. Recorder supplies such routines: its log and its fixed answers
 * show which routine ran, with which address and which value. The fixture rebuilds the map before
 * a test, so handler ids start again at 5. Recorder's statics and the count of unmapped accesses
 * are not touched there, so tests clear the log themselves or compare the count with a value taken
 * beforehand. The later tests cover the linear limit, unmapping and the data cache.
 */
#include "VtlbFixture.h"

#include "ConsoleCapture.h"

#include "Utilities/Exceptions.h"

#include <string>
#include <vector>

namespace
{
// Routines that record what they were given and answer recognisable values.
struct Recorder
{
	// Static because handler routines are plain function pointers with no object behind them. The
	// log therefore outlives a test and has to be cleared before it is compared.
	static inline std::vector<std::string> calls;
	static void Add(const char* what, u32 addr)
	{
		char text[64];
		// The address is padded to eight digits, so a call of R8 with 0x200 would be logged as "r8
		// 00000200".
		std::snprintf(text, sizeof(text), "%s %08x", what, addr);
		calls.push_back(text);
	}

	static u8 __fastcall R8(u32 a)
	{
		Add("r8", a);
		return 0x81;
	}
	static u16 __fastcall R16(u32 a)
	{
		Add("r16", a);
		return 0x8216;
	}
	static u32 __fastcall R32(u32 a)
	{
		Add("r32", a);
		return 0x83000032;
	}
	// The 64 and 128-bit routines answer through a pointer, so one that does not write there
	// leaves the caller's variable as it was.
	static void __fastcall R64(u32 a, u64* r)
	{
		Add("r64", a);
		*r = 0x8400000000000064ull;
	}
	static void __fastcall R128(u32 a, u128* r)
	{
		Add("r128", a);
		*r = u128::From64(0x85, 0x128);
	}
	// Holds the value of the latest write. Register() does not reset it, so it is meaningful only
	// right after a write that reached one of these routines.
	static inline u64 lastValue = 0;
	static void __fastcall W8(u32 a, u8 v)
	{
		Add("w8", a);
		lastValue = v;
	}
	static void __fastcall W16(u32 a, u16 v)
	{
		Add("w16", a);
		lastValue = v;
	}
	static void __fastcall W32(u32 a, u32 v)
	{
		Add("w32", a);
		lastValue = v;
	}
	static void __fastcall W64(u32 a, const u64* v)
	{
		Add("w64", a);
		lastValue = *v;
	}
	static void __fastcall W128(u32 a, const u128* v)
	{
		Add("w128", a);
		// Only the high half fits into lastValue; a test of a 128-bit write has to compare with
		// v.hi.
		lastValue = v->hi;
	}

	// Empties the log before taking a new id, so what a test finds in it afterwards comes from its
	// own accesses.
	static vtlbHandlerId Register()
	{
		calls.clear();
		return vtlbRegisterHandler(R8, R16, R32, R64, R128, W8, W16, W32, W64, W128);
	}
};

void* Routine(void* p)
{
	return p;
}

TEST_F(VtlbTest, TheRoutineTableIsLaidOutByWidthDirectionAndId)
{
	const vtlbHandlerId id = Recorder::Register();
	EXPECT_EQ(id, 5); // ids 0-4 are the defaults of every reset
	void* const routines[5][2] = {
		{Routine(reinterpret_cast<void*>(&Recorder::R8)), Routine(reinterpret_cast<void*>(&Recorder::W8))},
		{Routine(reinterpret_cast<void*>(&Recorder::R16)), Routine(reinterpret_cast<void*>(&Recorder::W16))},
		{Routine(reinterpret_cast<void*>(&Recorder::R32)), Routine(reinterpret_cast<void*>(&Recorder::W32))},
		{Routine(reinterpret_cast<void*>(&Recorder::R64)), Routine(reinterpret_cast<void*>(&Recorder::W64))},
		{Routine(reinterpret_cast<void*>(&Recorder::R128)), Routine(reinterpret_cast<void*>(&Recorder::W128))},
	};
	// The table is flat: width 0 to 4 stands for 8 to 128 bits, direction 0 for read and 1 for
	// write, with 128 ids in each group. The 32-bit write of id 5 is thus at (2 * 2 + 1) * 128 + 5
	// = 645. The raw index and vtlbHandlerCell must agree on this.
	for (u32 w = 0; w < 5; ++w)
		for (u32 d = 0; d < 2; ++d)
		{
			EXPECT_EQ(vtlbHandlerTable[(w * 2 + d) * 128 + id], routines[w][d]) << w << d;
			EXPECT_EQ(vtlbHandlerCell(w, d, id), routines[w][d]);
		}
}

TEST_F(VtlbTest, ANullRoutineBecomesTheNullRoutineOfIdFour)
{
	using R = Recorder;
	// Each round takes a fresh id, ten in all from 5 to 14, and leaves out a different routine.
	for (int missing = 0; missing < 10; ++missing)
	{
		// Generic because the ten routines have different signatures; the null it returns keeps
		// the pointer type of the routine it replaces.
		auto pick = [&](auto* routine, int index) { return index == missing ? nullptr : routine; };
		const vtlbHandlerId id =
			vtlbRegisterHandler(pick(R::R8, 0), pick(R::R16, 1), pick(R::R32, 2), pick(R::R64, 3), pick(R::R128, 4),
								pick(R::W8, 5), pick(R::W16, 6), pick(R::W32, 7), pick(R::W64, 8), pick(R::W128, 9));
		for (int cell = 0; cell < 10; ++cell)
		{
			// Arguments 0-4 are the reads and 5-9 the writes, both by rising width. Cell 7 gives w
			// = 2 and d = 1, the 32-bit write.
			const u32 w = cell % 5;
			const u32 d = cell / 5;
			if (cell == missing)
				EXPECT_EQ(vtlbHandlerCell(w, d, id), vtlbHandlerCell(w, d, 4)) << missing;
			else
				EXPECT_NE(vtlbHandlerCell(w, d, id), vtlbHandlerCell(w, d, 4)) << missing << " " << cell;
		}
	}
}

TEST_F(VtlbTest, TheRegistryRefusesAHundredAndTwentyNinthId)
{
	// Ids 5 to 127 are the 123 left after the defaults. The ASSERT ends the test at the first id
	// out of sequence, since the refusals below need a full table.
	for (vtlbHandlerId expected = 5; expected < 128; ++expected)
		ASSERT_EQ(vtlbRegisterHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
									  nullptr),
				  expected);
	EXPECT_THROW(vtlbNewHandlerId(), Exception::RuntimeError);
	EXPECT_THROW(Recorder::Register(), Exception::RuntimeError);
	// An id given by the caller is held to the same limit: 128 is the first value outside the
	// table.
	EXPECT_THROW(vtlbReassignHandler(128, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
									 nullptr, nullptr),
				 Exception::RuntimeError);
	// A reset releases the registered ids, and numbering resumes just after the defaults.
	vtlbReset();
	EXPECT_EQ(vtlbNewHandlerId(), 5);
}

TEST_F(VtlbTest, RamIsSeenThroughTheIdentityAndBothKernelSegments)
{
	ram[0x1000] = 0x5a;
	ram[0x100000] = 0x11;
	EXPECT_EQ(vtlbRead8(0x00001000), 0x5a);
	for (u32 base : {0x00000000u, 0x80000000u, 0xa0000000u})
	{
		EXPECT_EQ(vtlbRead8(base + 0x100000), 0x11) << std::hex << base;
		// The value is the top byte of the segment, 0x00, 0x80 or 0xa0, so the byte left by one
		// round cannot pass for the write of the next.
		vtlbWrite8(base + 0x100001, static_cast<u8>(base >> 24));
		EXPECT_EQ(ram[0x100001], static_cast<u8>(base >> 24));
	}
}

TEST_F(VtlbTest, EveryWidthReachesDirectPagesAndHandlerPages)
{
	const vtlbHandlerId id = Recorder::Register();
	// The handler is bound to a physical page and becomes reachable through the two virtual pages
	// mapped onto it. An access at 0xb0000020 is therefore logged as 10000020.
	vtlbMapHandler(id, 0x10000000, 0x1000);
	vtlbMapVirtual(0x10000000, 0x10000000, 0x1000);
	vtlbMapVirtual(0x10000000, 0xb0000000, 0x1000);

	// Direct page.
	vtlbWrite8(0x200, 0x12);
	// The five stores are naturally aligned and do not overlap: 0x200, 0x202, 0x204, 0x208 and
	// 0x210. All of them can be read back after the last one.
	vtlbWrite16(0x202, 0x3456);
	vtlbWrite32(0x204, 0x789abcde);
	const u64 v64 = 0x1122334455667788ull;
	vtlbWrite64(0x208, &v64);
	const u128 v128 = u128::From64(0x0102030405060708ull, 0x090a0b0c0d0e0f10ull);
	vtlbWrite128(0x210, &v128);
	EXPECT_EQ(vtlbRead8(0x200), 0x12);
	EXPECT_EQ(vtlbRead16(0x202), 0x3456);
	EXPECT_EQ(vtlbRead32(0x204), 0x789abcdeu);
	u64 r64 = 0;
	vtlbRead64(0x208, &r64);
	EXPECT_EQ(r64, v64);
	u128 r128{};
	vtlbRead128(0x210, &r128);
	EXPECT_EQ(r128, v128);
	// Reading back through the map would not notice a wrong host address used both ways, so the
	// bytes are also compared in RAM itself.
	EXPECT_EQ(std::memcmp(ram + 0x210, &v128, 16), 0);
	EXPECT_TRUE(Recorder::calls.empty());

	// Handler page: the routine of each width and direction, given the physical address (kseg1 too).
	EXPECT_EQ(vtlbRead8(0x10000010), 0x81);
	EXPECT_EQ(vtlbRead16(0xb0000020), 0x8216);
	EXPECT_EQ(vtlbRead32(0x10000030), 0x83000032u);
	vtlbRead64(0x10000040, &r64);
	EXPECT_EQ(r64, 0x8400000000000064ull);
	vtlbRead128(0xb0000050, &r128);
	EXPECT_EQ(r128, u128::From64(0x85, 0x128));
	vtlbWrite8(0x10000060, 0x66);
	EXPECT_EQ(Recorder::lastValue, 0x66u);
	vtlbWrite16(0x10000070, 0x7777);
	EXPECT_EQ(Recorder::lastValue, 0x7777u);
	vtlbWrite32(0x10000080, 0x88888888);
	EXPECT_EQ(Recorder::lastValue, 0x88888888u);
	vtlbWrite64(0x10000090, &v64);
	EXPECT_EQ(Recorder::lastValue, v64);
	vtlbWrite128(0xb00000a0, &v128);
	EXPECT_EQ(Recorder::lastValue, v128.hi);
	// Comparing the whole list also proves the order and that no access called a routine twice.
	EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"r8 10000010", "r16 10000020", "r32 10000030", "r64 10000040",
														 "r128 10000050", "w8 10000060", "w16 10000070", "w32 10000080",
														 "w64 10000090", "w128 100000a0"}));
}

TEST_F(VtlbTest, AnUnmappedVirtualPageReadsZeroDropsWritesAndLogsOnlyTheFirstFifty)
{
	ConsoleCapture capture;
	// The count may already have been raised by earlier tests in the same process, so the checks
	// below are relative to it.
	const u32 before = vtlbUnmappedVirtualCalls();
	cpuRegs.pc = 0x00123450;
	for (int i = 0; i < 60; ++i)
	{
		EXPECT_EQ(vtlbRead32(0x30000000 + 4 * i), 0u);
		vtlbWrite32(0x30000000, 0xffffffffu);
	}
	// 60 rounds of one load and one store make 120 calls.
	EXPECT_EQ(vtlbUnmappedVirtualCalls(), before + 120);
	// The limit of fifty counts calls from before this test too: with 30 already made, 20 lines
	// are left; with 50 or more, none.
	const size_t expected = before >= 50 ? 0 : 50 - before;
	const auto lines = ConsoleCapture::Lines();
	ASSERT_EQ(lines.size(), expected);
	// The text of the first lines is checked only when the count started at zero, where loads and
	// stores alternate from the first call on.
	if (before == 0)
	{
		EXPECT_EQ(lines[0], "(EE pc:00123450) TLB Miss, addr=0x30000000 [load]");
		EXPECT_EQ(lines[1], "(EE pc:00123450) TLB Miss, addr=0x30000000 [store]");
	}
	EXPECT_EQ(ConsoleCapture::ColorOf(L"TLB Miss"),
			  lines.empty() ? ConsoleCapture::NoLine : static_cast<int>(ConsoleColor::BoldRed));
	// The 51st call and every later one are silent.
	ConsoleCapture::Clear();
	vtlbRead8(0x30000000);
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
}

TEST_F(VtlbTest, APageMappedBeyondPhysicalMemoryIsLoggedEveryTime)
{
	// The physical address comes first, the virtual one second. The log below shows the physical
	// one: a read at 0x00400010 is reported as 0x30000010.
	vtlbMapVirtual(0x30000000, 0x00400000, 0x1000); // id 2
	vtlbMapVirtual(0x90000000, 0x00401000, 0x1000); // id 3: the handler sees bit 31 cleared
	ConsoleCapture capture;
	cpuRegs.pc = 0x80001000;
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(vtlbRead16(0x00400010), 0);
	// A pattern rather than zero, to tell a result left alone from one that was cleared.
	u64 untouched = 0x5555555555555555ull;
	vtlbRead64(0x00401008, &untouched);
	vtlbWrite8(0x00401000, 1);
	EXPECT_EQ(untouched, 0x5555555555555555ull);
	EXPECT_EQ(ConsoleCapture::Lines(), (std::vector<std::string>{
										   "(EE pc:80001000) TLB Miss, addr=0x30000010 [load]",
										   "(EE pc:80001000) TLB Miss, addr=0x30000010 [load]",
										   "(EE pc:80001000) TLB Miss, addr=0x30000010 [load]",
										   "(EE pc:80001000) TLB Miss, addr=0x10000008 [load]",
										   "(EE pc:80001000) TLB Miss, addr=0x10000000 [store]",
									   }));
}

TEST_F(VtlbTest, AnUnmappedPhysicalPageReadsZeroAndLeavesWideResultsAlone)
{
	// Physical 0x08000000 is mapped by nothing: id 4.
	u64 r64 = 0xaaaaaaaaaaaaaaaaull;
	u128 r128 = u128::From64(1, 2);
	ConsoleCapture capture;
	EXPECT_EQ(vtlbRead8(0x08000000), 0);
	// The same physical page seen through the two kernel segments; neither of them changes the
	// outcome.
	EXPECT_EQ(vtlbRead16(0x88000002), 0);
	EXPECT_EQ(vtlbRead32(0xa8000004), 0u);
	vtlbRead64(0x08000008, &r64);
	vtlbRead128(0x08000010, &r128);
	vtlbWrite32(0x08000000, 7);
	EXPECT_EQ(r64, 0xaaaaaaaaaaaaaaaaull);
	EXPECT_EQ(r128, u128::From64(1, 2));
	// Unlike the unmapped accesses of the two tests above, these leave no line in the log.
	EXPECT_TRUE(ConsoleCapture::Lines().empty());
}

TEST_F(VtlbTest, AHandlerWithoutA128BitWriteIgnoresIt)
{
	// Register() is not used here, so the log has to be emptied by hand.
	Recorder::calls.clear();
	const vtlbHandlerId id = vtlbRegisterHandler(Recorder::R8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
												 nullptr, nullptr, nullptr);
	vtlbMapHandler(id, 0x11000000, 0x1000);
	vtlbMapVirtual(0x11000000, 0x11000000, 0x1000);
	const u128 v = u128::From64(1, 2);
	vtlbWrite128(0x11000000, &v);
	EXPECT_EQ(vtlbRead8(0x11000000), 0x81);
	// The 128-bit write went to the null routine that replaced the missing one, so the read is the
	// sole entry.
	EXPECT_EQ(Recorder::calls, (std::vector<std::string>{"r8 11000000"}));
}

TEST_F(VtlbTest, ASmallerBlockSizeMirrorsTheBlock)
{
	// The range is four pages but the block is one, so the four physical pages all lead to the
	// host page at ram + 0x5000.
	vtlbMapBlock(ram + 0x5000, 0x01000000, 0x4000, 0x1000); // physical beyond RAM: free for the test
	vtlbMapVirtual(0x01000000, 0x01000000, 0x4000);
	ram[0x5123] = 0x42;
	for (u32 view = 0; view < 4; ++view)
		EXPECT_EQ(vtlbRead8(0x01000123 + view * 0x1000), 0x42) << view;
	// Offset 0x124 in the fourth view lands at 0x5000 + 0x124 in RAM, so writes are mirrored as
	// well as reads.
	vtlbWrite8(0x01003124, 0x24);
	EXPECT_EQ(ram[0x5124], 0x24);
}

TEST_F(VtlbTest, AVirtualBufferMapsExactlySixteenKilobytes)
{
	// One page larger than the mapping. The fifth page has host memory behind it, so reading zero
	// there is not enough; the count of unmapped calls shows that it was left out.
	alignas(4096) static u8 buffer[0x5000];
	// The buffer must be a direct page: below 2 GB. A static of a 32-bit program is.
	ASSERT_LT(reinterpret_cast<uptr>(buffer), 0x80000000u);
	vtlbMapVirtualBuffer(0x70000000, buffer);
	// The last aligned word of the 16 KB, 0x4000 - 4.
	vtlbWrite32(0x70003ffc, 0xfeedface);
	EXPECT_EQ(*reinterpret_cast<u32*>(buffer + 0x3ffc), 0xfeedfaceu);
	ConsoleCapture capture;
	const u32 before = vtlbUnmappedVirtualCalls();
	EXPECT_EQ(vtlbRead32(0x70004000), 0u); // the fifth page stays unmapped
	EXPECT_EQ(vtlbUnmappedVirtualCalls(), before + 1);
}

// The linear view ends at the first kuseg page that is not RAM's identity view, whatever changed it.
TEST_F(VtlbTest, TheLinearLimitFollowsEveryChangeOfTheVirtualMap)
{
	EXPECT_EQ(vtlbLinearBase(), ram);
	EXPECT_EQ(vtlbLinearLimit, VtlbLinearMaxSize);
	// The cases build on one another: each change is applied to the map left by the one before, so
	// their order matters.
	struct Case
	{
		const char* change;
		void (*apply)();
		u32 limit;
	};
	// Static so that the lambdas can name it without a capture; one with a capture would not
	// convert to the plain function pointer in Case.
	static u8 buffer[0x4000];
	const Case cases[] = {
		{"a page shown onto other RAM", [] { vtlbMapVirtual(0x00200000, 0x00005000, 0x1000); }, 0x00005000},
		{"the page mapped back", [] { vtlbMapVirtual(0x00005000, 0x00005000, 0x1000); }, VtlbLinearMaxSize},
		{"the last page unmapped", [] { vtlbUnmapPage(VtlbLinearMaxSize - 0x1000); }, VtlbLinearMaxSize - 0x1000},
		{"a buffer over the first pages", [] { vtlbMapVirtualBuffer(0x00000000, buffer); }, 0},
		{"the identity view again", [] { vtlbMapVirtual(0, 0, VtlbLinearMaxSize); }, VtlbLinearMaxSize},
		{"a page beyond the view", [] { vtlbUnmapPage(VtlbLinearMaxSize); }, VtlbLinearMaxSize},
		{"page 0 unmapped", [] { vtlbUnmapPage(0); }, 0},
		{"the identity view again", [] { vtlbMapVirtual(0, 0, VtlbLinearMaxSize); }, VtlbLinearMaxSize},
		{"no base", [] { vtlbSetLinearBase(nullptr); }, 0},
		{"the base back", [] { vtlbSetLinearBase(eeMemory->Main); }, VtlbLinearMaxSize},
		{"a reset", [] { vtlbReset(); }, 0},
	};
	for (const Case& c : cases)
	{
		c.apply();
		EXPECT_EQ(vtlbLinearLimit, c.limit) << c.change;
	}
}

TEST_F(VtlbTest, UnmappingGivesThePagesBackToTheVirtualDefaults)
{
	ram[0x2000] = 9;
	EXPECT_EQ(vtlbRead8(0x80002000), 9);
	// One page is removed from a kernel segment and one from the identity view. Both showed RAM at
	// 0x2000, whose contents stay as they are.
	vtlbUnmapPage(0x80002000);
	vtlbUnmapVirtual(0x00002000, 0x1000);
	const u32 before = vtlbUnmappedVirtualCalls();
	EXPECT_EQ(vtlbRead8(0x80002000), 0);
	EXPECT_EQ(vtlbRead8(0x00002000), 0);
	EXPECT_EQ(vtlbUnmappedVirtualCalls(), before + 2);
	// An entry is a difference that is added to the virtual address. For 0x80002000 with id 1 it
	// is 1, and the sum is 0x80002001; for 0x00002000 with id 0 it is 0x80000000, and the sum is
	// 0x80002000. The set top bit marks a handler, which is why direct host pages must lie below 2
	// GB.
	EXPECT_EQ(vtlbVirtualMap[0x80002], static_cast<s32>((0x80002000u | 1 | 0x80000000u) - 0x80002000u));
	EXPECT_EQ(vtlbVirtualMap[0x00002], static_cast<s32>((0x00002000u | 0 | 0x80000000u) - 0x00002000u));
	// Mapping the page again brings back the 9 stored at the start.
	vtlbMapPage(0x2000, 0x80002000);
	EXPECT_EQ(vtlbRead8(0x80002000), 9);
}

// --------------------------------------------------------------------------------------
//  Cacheable pages
// --------------------------------------------------------------------------------------
class VtlbCachedPageTest : public VtlbTest
{
protected:
	void SetUp() override
	{
		VtlbTest::SetUp();
		m_savedTlb3 = eeTlb[3];
		m_savedTlb0 = eeTlb[0];
		// With all entries in their initial state, a page can become cacheable only through the
		// entry a test fills in.
		for (EeTlbEntry& t : eeTlb)
			t = EeTlbEntry{};
	}
	void TearDown() override
	{
		for (EeTlbEntry& t : eeTlb)
			t = EeTlbEntry{};
		eeTlb[3] = m_savedTlb3;
		eeTlb[0] = m_savedTlb0;
		VtlbTest::TearDown();
	}
	EeTlbEntry m_savedTlb3{}, m_savedTlb0{};
};

TEST_F(VtlbCachedPageTest, CacheableMeansModeThreeInsideAnEntryOfOneToFortySeven)
{
	struct Case
	{
		const char* what;
		u32 config;
		int entry;
		u32 lo0, lo1, pfn0, pfn1, pageMask;
		u32 addr;
		bool cached;
	};
	// The mode sits in entryLo from bit 3 up, and a page reaches from its pfn to pfn + pageMask
	// inclusive: 0x100000 with 0xfff covers 0x100fff but not 0x101000. The first two cases differ
	// only in Config. Mode 7 contains both bits of 3, so it would pass a check that merely tested
	// those bits.
	const Case cases[] = {
		{"cache disabled", 0, 3, 0, 3 << 3, 0, 0x100000, 0xfff, 0x100000, false},
		{"odd page, start", 0x10000, 3, 0, 3 << 3, 0, 0x100000, 0xfff, 0x100000, true},
		{"odd page, last byte inclusive", 0x10000, 3, 0, 3 << 3, 0, 0x100000, 0xfff, 0x100fff, true},
		{"one past", 0x10000, 3, 0, 3 << 3, 0, 0x100000, 0xfff, 0x101000, false},
		{"even page", 0x10000, 3, 3 << 3, 0, 0x200000, 0, 0x1fff, 0x201ffe, true},
		{"mode 2 is uncached", 0x10000, 3, 2 << 3, 2 << 3, 0x200000, 0x201000, 0xfff, 0x200010, false},
		{"mode 7 is not 3", 0x10000, 3, 7 << 3, 0, 0x200000, 0, 0xfff, 0x200010, false},
		{"entry 0 is never examined", 0x10000, 0, 3 << 3, 3 << 3, 0x200000, 0x201000, 0xfff, 0x200010, false},
		{"entry 47", 0x10000, 47, 3 << 3, 0, 0x300000, 0, 0xfff, 0x300000, true},
	};
	for (const Case& c : cases)
	{
		// The cases use entries 0, 3 and 47, so an entry left from an earlier case could still
		// match.
		for (EeTlbEntry& t : eeTlb)
			t = EeTlbEntry{};
		cpuRegs.cp0.n.Config = c.config;
		EeTlbEntry& t = eeTlb[c.entry];
		t.entryLo0 = c.lo0;
		t.entryLo1 = c.lo1;
		t.pfn0 = c.pfn0;
		t.pfn1 = c.pfn1;
		t.pageMask = c.pageMask;
		EXPECT_EQ(vtlbIsCachedPage(c.addr), c.cached) << c.what;
	}
}

TEST_F(VtlbCachedPageTest, DirectPagesUseTheCacheOnlyWhileItsEmulationIsActive)
{
	cpuRegs.cp0.n.Config = 0x10000;
	// Makes the even page of entry 1, 0x4000 to 0x4fff, cacheable, so that the outcome below
	// depends on the cache mode alone.
	eeTlb[1].entryLo0 = 3 << 3;
	eeTlb[1].pfn0 = 0x4000;
	eeTlb[1].pageMask = 0xfff;
	EmuConfig.Cpu.Recompiler.EnableEECache = true;

	struct Case
	{
		bool eeRecompiled;
		bool throughCache;
	};
	// The setting stays on in both rounds; with the recompiler in use the access still goes
	// straight to RAM.
	for (const Case c : {Case{true, false}, Case{false, true}})
	{
		vtlbUpdateCacheMode(c.eeRecompiled);
		// Cleared directly in RAM, since the first round leaves 0x77 there and the second must
		// find 0.
		ram[0x4010] = 0;
		vtlbWrite8(0x4010, 0x77);
		// A write into the cache stays in the line until it is written back.
		EXPECT_EQ(ram[0x4010], c.throughCache ? 0 : 0x77) << c.eeRecompiled;
		EXPECT_EQ(vtlbRead8(0x4010), 0x77) << c.eeRecompiled;
	}
	// With the setting off, the cache is inactive even without the recompiler.
	EmuConfig.Cpu.Recompiler.EnableEECache = false;
	vtlbUpdateCacheMode(false);
	EXPECT_FALSE(vtlbDataCacheActive);
}
} // namespace

#include "x86/RecBlockMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr uptr Stub = 0x40001000;

// Host code addresses as generated code would patch them: a displacement slot at a known address.
struct Jumps
{
	alignas(4) s32 disp[8] = {};
	s32* At(int i) { return &disp[i]; }
	u32 Target(int i) const { return static_cast<u32>(reinterpret_cast<uptr>(&disp[i])) + 4 + disp[i]; }
};

class RecBlockMapTest : public ::testing::Test
{
protected:
	RecBlockMapTest() { map.SetRecompileTarget(Stub); }
	RecBlockMap map;
};

TEST_F(RecBlockMapTest, FindOnAnEmptyAndAOneRecordMap)
{
	EXPECT_EQ(map.Find(0), -1);
	EXPECT_EQ(map.Find(0x1000), -1);
	map.AddBlock(0x1000, 0x50000000);
	for (u32 address : {0u, 0xFFCu, 0x1000u, 0x1004u, 0xFFFFFFFCu})
		EXPECT_EQ(map.Find(address), 0) << std::hex << address;
}

TEST_F(RecBlockMapTest, FindGivesTheGreatestStartAtOrBelowTheAddress)
{
	for (u32 start : {0x3000u, 0x1000u, 0x2000u, 0x2000u, 0x80000000u})
		map.AddBlock(start, start + 1);
	ASSERT_EQ(map.Count(), 5u);
	struct Case
	{
		u32 address;
		s32 index;
	};
	// Records: 0x1000, 0x2000, 0x2000, 0x3000, 0x80000000 (unsigned order).
	const Case cases[] = {{0x0FFC, 0}, {0x1000, 0},     {0x1FFC, 0},     {0x2000, 2},    {0x2FFC, 2},
						  {0x3000, 3}, {0x7FFFFFFC, 3}, {0x80000000, 4}, {0xFFFFFFFC, 4}};
	for (const Case& c : cases)
		EXPECT_EQ(map.Find(c.address), c.index) << std::hex << c.address;
}

TEST_F(RecBlockMapTest, AddBlockKeepsOrderAndPutsEqualStartsLast)
{
	RecBlockRecord* a = map.AddBlock(0x2000, 1);
	a->size = 3;
	RecBlockRecord* b = map.AddBlock(0x2000, 2);
	EXPECT_EQ(b->hostCode, 2u);
	EXPECT_EQ(b->size, 0u);
	EXPECT_EQ(b->hostSize, 0u);
	map.AddBlock(0x1000, 3);
	EXPECT_EQ(map[0].hostCode, 3u);
	EXPECT_EQ(map[1].hostCode, 1u);
	EXPECT_EQ(map[1].size, 3u);
	EXPECT_EQ(map[2].hostCode, 2u);
}

TEST_F(RecBlockMapTest, TheArrayGrowsBy8192WhenItFillsAndKeepsItsOrder)
{
	EXPECT_EQ(map.Capacity(), 16384u);
	// Added from the top down, so that every insertion moves the whole array.
	for (u32 i = 0; i < 16384; ++i)
	{
		map.AddBlock((16384 - i) * 4, i);
		if (i == 16382)
		{
			EXPECT_EQ(map.Capacity(), 16384u);
		}
	}
	EXPECT_EQ(map.Capacity(), 24576u);
	ASSERT_EQ(map.Count(), 16384u);
	for (u32 i = 0; i < map.Count(); ++i)
		ASSERT_EQ(map[i].start, (i + 1) * 4) << i;
}

TEST_F(RecBlockMapTest, LinkJumpReachesOnlyABlockThatStartsThere)
{
	Jumps j;
	RecBlockRecord* block = map.AddBlock(0x1000, 0x50000000);
	map.LinkJump(0x1000, j.At(0)); // open block (size 0): already reachable
	block->size = 4;
	map.LinkJump(0x1000, j.At(1));
	map.LinkJump(0x1008, j.At(2)); // inside the block, not at its start
	map.LinkJump(0x0800, j.At(3)); // below every block
	map.LinkJump(0x2000, j.At(4)); // above the block's end
	EXPECT_EQ(j.Target(0), 0x50000000u);
	EXPECT_EQ(j.Target(1), 0x50000000u);
	EXPECT_EQ(j.Target(2), Stub);
	EXPECT_EQ(j.Target(3), Stub);
	EXPECT_EQ(j.Target(4), Stub);
	EXPECT_EQ(map.LinkCount(), 5u);
	EXPECT_EQ(map.LinksTo(0x1008), 1u);
}

TEST_F(RecBlockMapTest, RelinkRewritesEveryJumpLinkedBeforeTheTargetExisted)
{
	Jumps j;
	map.LinkJump(0x4000, j.At(0));
	map.LinkJump(0x4000, j.At(1));
	map.LinkJump(0x4004, j.At(2));
	map.LinkJump(0x4000, j.At(3), 0x50008000); // a fallback of its own until the target exists
	ASSERT_EQ(j.Target(0), Stub);
	ASSERT_EQ(j.Target(3), 0x50008000u);

	RecBlockRecord* r = map.Relink(0x4000, 0x50001230);
	EXPECT_EQ(r->start, 0x4000u);
	EXPECT_EQ(r->hostCode, 0x50001230u);
	// displacement = host - (displacement address + 4)
	EXPECT_EQ(static_cast<u32>(j.disp[0]), 0x50001230u - (static_cast<u32>(reinterpret_cast<uptr>(&j.disp[0])) + 4));
	EXPECT_EQ(j.Target(1), 0x50001230u);
	EXPECT_EQ(j.Target(2), Stub);
	EXPECT_EQ(j.Target(3), 0x50001230u);
	EXPECT_EQ(map.LinkCount(), 4u); // the links stay recorded
}

TEST_F(RecBlockMapTest, RemovingARunSendsItsJumpsBackToTheCompileStub)
{
	Jumps j;
	map.Relink(0x1000, 0x50000000)->size = 2;
	map.Relink(0x2000, 0x50000100)->size = 2;
	map.Relink(0x3000, 0x50000200)->size = 2;
	map.LinkJump(0x1000, j.At(0));
	map.LinkJump(0x2000, j.At(1));
	map.LinkJump(0x3000, j.At(2));
	// Jumps with a fallback of their own (code that stores pc before the compile stub) go back there instead.
	map.LinkJump(0x2000, j.At(3), 0x50008000);
	map.LinkJump(0x3000, j.At(4), 0x50008010);
	ASSERT_EQ(j.Target(1), 0x50000100u);
	ASSERT_EQ(j.Target(3), 0x50000100u);

	map.RemoveRun(1, 2);
	ASSERT_EQ(map.Count(), 1u);
	EXPECT_EQ(map[0].start, 0x1000u);
	EXPECT_EQ(j.Target(0), 0x50000000u);
	EXPECT_EQ(j.Target(1), Stub);
	EXPECT_EQ(j.Target(2), Stub);
	EXPECT_EQ(j.Target(3), 0x50008000u);
	EXPECT_EQ(j.Target(4), 0x50008010u);
	EXPECT_EQ(map.LinkCount(), 5u);

	// A block compiled again at a removed address gets its old jumps back.
	map.Relink(0x2000, 0x50000400);
	EXPECT_EQ(j.Target(1), 0x50000400u);
	EXPECT_EQ(j.Target(3), 0x50000400u);
	EXPECT_EQ(j.Target(4), 0x50008010u);

	map.Clear();
	EXPECT_EQ(map.Count(), 0u);
	EXPECT_EQ(map.LinkCount(), 0u);
	EXPECT_EQ(map.Find(0x1000), -1);
}

// A jump into a block that expects state carried along (a loop's back edge) reaches its target only while
// nothing has pointed the address's jumps elsewhere; from then on, the block compiled again included, its
// fallback. Other jumps to the address follow the map as before.
TEST_F(RecBlockMapTest, AJumpWithAFallbackTakesItOnceTheTargetIsPointedElsewhere)
{
	struct Case
	{
		const char* name;
		void (*retarget)(RecBlockMap&);
	};
	const Case cases[] = {
		{"compiled anew", [](RecBlockMap& m) { m.Relink(0x2000, 0x50000300); }},
		{"removed", [](RecBlockMap& m) { m.RemoveRun(m.Find(0x2000), m.Find(0x2000)); }},
	};
	for (const Case& c : cases)
	{
		map.Clear();
		Jumps j;
		map.Relink(0x1000, 0x50000000)->size = 2;
		map.Relink(0x2000, 0x50000100)->size = 2;
		map.LinkJumpWithFallback(0x2000, j.At(0), 0x50000140, 0x50000180);
		map.LinkJump(0x2000, j.At(1));
		map.LinkJumpWithFallback(0x1000, j.At(2), 0x50000040, 0x50000080);
		ASSERT_EQ(j.Target(0), 0x50000140u) << c.name;

		c.retarget(map);
		EXPECT_EQ(j.Target(0), 0x50000180u) << c.name;
		EXPECT_NE(j.Target(1), 0x50000180u) << c.name;
		EXPECT_EQ(j.Target(2), 0x50000040u) << c.name; // another address's
		map.Relink(0x2000, 0x50000400);
		EXPECT_EQ(j.Target(0), 0x50000180u) << c.name;
		EXPECT_EQ(j.Target(1), 0x50000400u) << c.name;
	}
}

} // namespace

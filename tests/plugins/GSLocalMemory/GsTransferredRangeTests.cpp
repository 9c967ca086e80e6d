/*
 * Tests the list of transferred byte ranges by adding ranges in a given order and comparing what
 * remains. A range runs from its start up to, but not including, its end, and the list keeps its
 * ranges sorted and merges those that touch or overlap.
 */
#include <vector>

#include <gtest/gtest.h>

#include "GsTransferredRanges.h"

namespace
{
using Ranges = std::vector<std::pair<s32, s32>>;

// Order matters: each Add works on the list the earlier ones left, so a case's last pair is the
// one being tried.
Ranges After(const Ranges& added)
{
	TransferredRangeList list;
	for (const auto& [start, end] : added)
		list.Add(start, end);
	Ranges out;
	for (const GsByteRange& r : list.Ranges())
		out.emplace_back(r.start, r.end);
	return out;
}

TEST(GsTransferredRanges, RangesStaySortedAndMergeWhereTheyMeet)
{
	struct Case
	{
		const char* name;
		Ranges added;
		Ranges left;
	};
	// The cases cover adding to an empty list, to a single range and to several. Meeting ends
	// count as touching: 20 to 25 joins 10 to 20 as 10 to 25, whereas 12 to 15 stays apart from 0
	// to 10.
	const Case cases[] = {
		{"one range", {{10, 20}}, {{10, 20}}},
		{"before the only one", {{10, 20}, {0, 5}}, {{0, 5}, {10, 20}}},
		{"after the only one", {{10, 20}, {30, 40}}, {{10, 20}, {30, 40}}},
		{"touching the only one merges", {{10, 20}, {20, 25}}, {{10, 25}}},
		{"over the only one", {{10, 20}, {5, 30}}, {{5, 30}}},
		{"a gap filled", {{0, 10}, {20, 30}, {10, 20}}, {{0, 30}}},
		{"in front of several", {{10, 20}, {30, 40}, {0, 5}}, {{0, 5}, {10, 20}, {30, 40}}},
		{"behind several", {{10, 20}, {30, 40}, {50, 60}}, {{10, 20}, {30, 40}, {50, 60}}},
		{"between two without touching", {{0, 10}, {20, 30}, {12, 15}}, {{0, 10}, {12, 15}, {20, 30}}},
		{"ending at a range's end", {{0, 10}, {20, 30}, {25, 30}}, {{0, 10}, {20, 30}}},
		{"inside the last one", {{0, 10}, {20, 30}, {22, 28}}, {{0, 10}, {20, 30}}},
		{"past the end of all", {{0, 10}, {20, 30}, {5, 100}}, {{0, 100}}},
		// Ending inside a range takes the range after it in as well: the merge runs to the first range that
		// starts at or after the end.
		{"ending inside a middle range", {{0, 10}, {20, 30}, {40, 50}, {5, 25}}, {{0, 50}}},
		{"ending at a range's start", {{0, 10}, {20, 30}, {40, 50}, {12, 20}}, {{0, 10}, {12, 30}, {40, 50}}},
	};
	for (const Case& c : cases)
		EXPECT_EQ(After(c.added), c.left) << c.name;
}

TEST(GsTransferredRanges, ManySmallUploadsOfOneImageLeaveOneRange)
{
	TransferredRangeList list;
	// Quadword after quadword, and one upload again over the middle.
	for (s32 a = 0; a < 0x1000; a += 16)
		list.Add(a, a + 16);
	// Lies wholly inside the range built so far and must not split or shorten it.
	list.Add(0x400, 0x800);
	ASSERT_EQ(list.Ranges().size(), 1u);
	EXPECT_EQ(list.Ranges()[0].start, 0);
	EXPECT_EQ(list.Ranges()[0].end, 0x1000);
	list.Clear();
	EXPECT_TRUE(list.Empty());
}
} // namespace

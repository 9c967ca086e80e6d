#pragma once

// The byte ranges of GS memory that host-to-local transfers wrote since the drawing side last looked: kept
// sorted by start and without overlaps, so that however many small transfers arrive, the next draw walks few
// ranges.

#include <vector>

#include "Utilities/Types.h"

struct GsByteRange
{
	s32 start, end; // end exclusive
};

class TransferredRangeList
{
public:
	// Records [start, end). Ranges that overlap or touch it merge with it. A range that ends inside a stored
	// range also takes in the stored range after that one: the merge runs to the first range starting at or
	// after the end, which keeps the bisection simple and only ever widens what is looked at.
	void Add(s32 start, s32 end);
	void Clear() { ranges.clear(); }
	bool Empty() const { return ranges.empty(); }
	const std::vector<GsByteRange>& Ranges() const { return ranges; }

private:
	std::vector<GsByteRange> ranges;
};

#include "GsTransferredRanges.h"

#include <algorithm>

void TransferredRangeList::Add(s32 a, s32 b)
{
	const size_t n = ranges.size();
	if (n == 0)
	{
		ranges.push_back({a, b});
		return;
	}
	if (n == 1)
	{
		GsByteRange& only = ranges[0];
		if (b < only.start)
			ranges.insert(ranges.begin(), {a, b});
		else if (a > only.end)
			ranges.push_back({a, b});
		else
		{
			only.start = std::min(only.start, a);
			only.end = std::max(only.end, b);
		}
		return;
	}

	// c: the first range that ends at or after a (it touches or follows the new one).
	const auto byEnd = [](const GsByteRange& r, s32 value) { return r.end < value; };
	const size_t c = static_cast<size_t>(std::lower_bound(ranges.begin(), ranges.end(), a, byEnd) - ranges.begin());
	if (c == n)
	{
		ranges.push_back({a, b});
		return;
	}
	if (c == 0 && b < ranges[0].start)
	{
		ranges.insert(ranges.begin(), {a, b});
		return;
	}

	// k: the range after whose end b lies; when b lies inside a range or at its start, the first range that
	// starts at or after b.
	const auto endAfter = [](s32 value, const GsByteRange& r) { return value < r.end; };
	const size_t j = static_cast<size_t>(std::upper_bound(ranges.begin(), ranges.end(), b, endAfter) - ranges.begin());
	ptrdiff_t k;
	if (j < n && ranges[j].start <= b)
	{
		const auto byStart = [](const GsByteRange& r, s32 value) { return r.start < value; };
		k = std::lower_bound(ranges.begin(), ranges.end(), b, byStart) - ranges.begin();
	}
	else
		k = static_cast<ptrdiff_t>(j) - 1;

	if (k < static_cast<ptrdiff_t>(c))
	{
		ranges.insert(ranges.begin() + static_cast<ptrdiff_t>(c), {a, b});
		return;
	}
	const size_t last = std::min(static_cast<size_t>(k), n - 1);
	const GsByteRange merged{std::min(a, ranges[c].start), std::max(b, ranges[last].end)};
	ranges.erase(ranges.begin() + static_cast<ptrdiff_t>(c) + 1, ranges.begin() + static_cast<ptrdiff_t>(last) + 1);
	ranges[c] = merged;
}

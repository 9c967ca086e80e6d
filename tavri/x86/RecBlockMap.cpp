/*
 * Keeps compiled blocks in a sorted array and patches the jumps between them as blocks come and
 * go. LinkJump records a displacement and aims it at the target block if one is there, else at a
 * fallback. Relink later turns those recorded jumps to the new code, and RemoveRun turns them
 * back. SetRecompileTarget must come before the first link without a fallback, since that address
 * is written into the code at once.
 */
#include "x86/RecBlockMap.h"

#include "Utilities/Exceptions.h"

#include <cstdlib>
#include <cstring>

namespace
{
RecBlockRecord* AllocRecords(u32 count)
{
	void* p = std::malloc(static_cast<size_t>(count) * sizeof(RecBlockRecord));
	if (!p)
		throw Exception::OutOfMemory(L"Recompiler block records");
	return static_cast<RecBlockRecord*>(p);
}
} // namespace

RecBlockMap::RecBlockMap() : m_capacity(InitialCapacity), m_records(AllocRecords(InitialCapacity)) {}

RecBlockMap::~RecBlockMap()
{
	std::free(m_records);
}

s32 RecBlockMap::Find(u32 address) const
{
	if (m_count == 0)
		return -1;
	u32 lo = 0;
	u32 hi = m_count - 1;
	while (lo != hi)
	{
		// Rounding up guarantees progress when lo = mid: with lo 0 and hi 1, mid is 1, where
		// rounding down would give 0 forever.
		const u32 mid = (lo + hi + 1) >> 1;
		if (m_records[mid].start > address)
			hi = mid - 1;
		else
			lo = mid;
	}
	return static_cast<s32>(lo);
}

RecBlockRecord* RecBlockMap::AddBlock(u32 start, uptr hostCode)
{
	if (m_count + 1 >= m_capacity)
	{
		// The old array stays in place until the new one exists, so a throw here leaves the map
		// unchanged.
		RecBlockRecord* grown = AllocRecords(m_capacity + GrowthStep);
		std::memcpy(grown, m_records, static_cast<size_t>(m_count) * sizeof(RecBlockRecord));
		std::free(m_records);
		m_records = grown;
		m_capacity += GrowthStep;
	}

	// The first record whose start lies above the new one.
	u32 lo = 0;
	u32 hi = m_count;
	while (lo < hi)
	{
		const u32 mid = (lo + hi) >> 1;
		if (m_records[mid].start > start)
			hi = mid;
		else
			lo = mid + 1;
	}
	std::memmove(&m_records[lo + 1], &m_records[lo], static_cast<size_t>(m_count - lo) * sizeof(RecBlockRecord));
	RecBlockRecord& r = m_records[lo];
	r.start = start;
	r.hostCode = static_cast<u32>(hostCode);
	r.size = 0;
	r.hostSize = 0;
	++m_count;
	// The pointer holds only until the next AddBlock or RemoveRun, which may move the records.
	return &r;
}

void RecBlockMap::WriteDisplacement(s32* displacement, uptr target)
{
	// Displacements sit anywhere in the code, mostly unaligned.
	const u32 next = static_cast<u32>(reinterpret_cast<uptr>(displacement)) + 4;
	// An x86 relative jump counts from the end of its 4-byte field: a field at 0x1000 aimed at
	// 0x1100 gets 0x1100 - 0x1004 = 0xFC.
	const s32 value = static_cast<s32>(static_cast<u32>(target) - next);
	std::memcpy(displacement, &value, sizeof(value));
}

void RecBlockMap::RetargetLinks(u32 address, uptr target)
{
	const auto range = m_links.equal_range(address);
	for (auto it = range.first; it != range.second; ++it)
	{
		const Link& link = it->second;
		WriteDisplacement(link.displacement, target ? target : link.fallback ? link.fallback : m_recompileTarget);
	}
	const auto carried = m_fallbackLinks.equal_range(address);
	// These go to their fallback even when a new block arrives, because that block does not expect
	// the carried state.
	for (auto it = carried.first; it != carried.second; ++it)
		WriteDisplacement(it->second.first, it->second.second);
}

RecBlockRecord* RecBlockMap::Relink(u32 start, uptr hostCode)
{
	RetargetLinks(start, hostCode);
	return AddBlock(start, hostCode);
}

void RecBlockMap::LinkJump(u32 address, s32* displacement, uptr fallback)
{
	const s32 i = Find(address);
	uptr target = fallback ? fallback : m_recompileTarget;
	if (i >= 0)
	{
		const RecBlockRecord& r = m_records[i];
		// A block being compiled (size 0) is open: a jump to its start already reaches it.
		if (r.start == address && (r.size == 0 || address < r.start + r.size * 4u))
			target = r.hostCode;
	}
	WriteDisplacement(displacement, target);
	m_links.emplace(address, Link{displacement, fallback});
}

void RecBlockMap::LinkJumpWithFallback(u32 address, s32* displacement, uptr target, uptr fallback)
{
	WriteDisplacement(displacement, target);
	m_fallbackLinks.emplace(address, std::make_pair(displacement, fallback));
}

void RecBlockMap::Clear()
{
	m_count = 0;
	m_links.clear();
	m_fallbackLinks.clear();
}

void RecBlockMap::RemoveRun(s32 first, s32 last)
{
	if (first < 0 || last < first || static_cast<u32>(last) >= m_count)
		return;
	// Jumps are turned back first, while the start addresses are still in the array; the move
	// below overwrites them.
	for (s32 i = first; i <= last; ++i)
		RetargetLinks(m_records[i].start, 0);
	std::memmove(&m_records[first], &m_records[last + 1],
				 static_cast<size_t>(m_count - static_cast<u32>(last) - 1) * sizeof(RecBlockRecord));
	m_count -= static_cast<u32>(last - first + 1);
}

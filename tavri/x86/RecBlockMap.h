#pragma once

// The compiled blocks of one recompiler, by guest physical start address, and the direct jumps that
// generated code makes to guest addresses.
//
// Blocks are kept in one array sorted by start (records of equal start keep the order they were added
// in; blocks may overlap). Every direct jump whose target is a guest address is recorded with the
// address of its 32-bit displacement, so that the jump can be pointed at the target's block when that
// block is compiled (Relink) and back at its fallback when the block is thrown away (RemoveRun). The
// fallback is the jump's own code that goes on to the compile stub (a jumping block that does not store
// pc gives one that stores it first), or the recompile target itself.
// Links are forgotten only by Clear: a displacement stays recorded for as long as its code may run.
//
// Nothing here allocates except AddBlock's growth and the recording of a link, so that the
// invalidation, which runs inside the page-fault handler, can remove blocks safely.

#include "Utilities/Types.h"

#include <map>
#include <utility>

struct RecBlockRecord
{
	u32 start;    // physical guest address of the first instruction
	u32 hostCode; // host address of the compiled code
	u16 size;     // guest instructions covered; 0 while the block is being compiled
	u16 hostSize; // bytes of host code, low 16 bits
};
static_assert(sizeof(RecBlockRecord) == 12);

class RecBlockMap
{
public:
	static constexpr u32 InitialCapacity = 16384;
	static constexpr u32 GrowthStep = 8192;

	RecBlockMap();
	~RecBlockMap();
	RecBlockMap(const RecBlockMap&) = delete;
	RecBlockMap& operator=(const RecBlockMap&) = delete;

	// -1 when there is no record; otherwise the greatest index whose start is at or below the address,
	// and 0 when every start is above it. Callers check the record they get.
	s32 Find(u32 address) const;
	// Inserts after every record of equal or lower start; size and host size 0.
	RecBlockRecord* AddBlock(u32 start, uptr hostCode);
	// Points every recorded jump to start at hostCode, then adds the block.
	RecBlockRecord* Relink(u32 start, uptr hostCode);
	// Points the displacement at the block that starts exactly at the address (one being compiled
	// counts), or at its fallback (0: the recompile target), and records it.
	void LinkJump(u32 address, s32* displacement, uptr fallback = 0);
	// A jump into a block that state carried along must reach only there (a loop's back edge past its entry
	// test): it points at target, and from the first time the address's jumps are pointed elsewhere on, at
	// fallback (code that puts the state away and goes on by the dispatcher).
	void LinkJumpWithFallback(u32 address, s32* displacement, uptr target, uptr fallback);
	// Drops every record and every link.
	void Clear();
	// Removes the records first..last (inclusive); their recorded jumps go back to their fallbacks.
	void RemoveRun(s32 first, s32 last);

	void SetRecompileTarget(uptr target) { m_recompileTarget = target; }
	uptr RecompileTarget() const { return m_recompileTarget; }

	u32 Count() const { return m_count; }
	u32 Capacity() const { return m_capacity; }
	RecBlockRecord& operator[](s32 index) { return m_records[index]; }
	const RecBlockRecord& operator[](s32 index) const { return m_records[index]; }
	size_t LinkCount() const { return m_links.size(); }
	// The displacements recorded for a guest address.
	size_t LinksTo(u32 address) const { return m_links.count(address); }

private:
	struct Link
	{
		s32* displacement;
		uptr fallback; // 0: the recompile target
	};
	static void WriteDisplacement(s32* displacement, uptr target);
	// To target, or with 0 to each link's fallback.
	void RetargetLinks(u32 address, uptr target);

	std::multimap<u32, Link> m_links;
	std::multimap<u32, std::pair<s32*, uptr>> m_fallbackLinks;
	uptr m_recompileTarget = 0;
	u32 m_capacity = 0;
	u32 m_count = 0;
	RecBlockRecord* m_records = nullptr;
};

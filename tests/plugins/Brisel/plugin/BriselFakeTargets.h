#pragma once

// The fake target caches and the flush recorder the transfer tests hand Brisel, and the guard behind GS memory. A
// target has the range it covers, its status and what its resolve writes into GS memory; every call is logged in
// `events`.

#include <functional>
#include <string>
#include <vector>

#include "BriselTransfers.h"
#include "GsLocalMemory.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

struct BriselTarget
{
	bool depth;
	s32 start, end;
	u32 status;
	std::string name;
	std::function<void()> pixels;
};

// Under AddressSanitizer, makes the guard behind the 4 MB a fault to touch (and lifts that again).
inline void GuardGsMemory(bool on)
{
#if defined(__SANITIZE_ADDRESS__)
	if (on)
		ASAN_POISON_MEMORY_REGION(GsLocalMemory + GsMemorySize, GsMemoryGuardSize);
	else
		ASAN_UNPOISON_MEMORY_REGION(GsLocalMemory + GsMemorySize, GsMemoryGuardSize);
#else
	(void)on;
#endif
}

namespace BriselFakes
{
inline std::vector<std::string> events;
inline std::vector<BriselTarget*> targets;

inline void Collect(bool depth, s32 start, s32 end, std::vector<BriselTarget*>& out)
{
	events.push_back(depth ? "collect depth" : "collect render");
	for (BriselTarget* t : targets)
		if (t->depth == depth && t->start < end && start < t->end)
			out.push_back(t);
}
inline void Resolve(BriselTarget* t)
{
	events.push_back("resolve " + t->name);
	if (t->pixels)
		t->pixels();
}
inline u32 Status(BriselTarget* t)
{
	return t->status;
}
inline void AddStatus(BriselTarget* t, u32 bits)
{
	t->status |= bits;
	events.push_back("status " + t->name + " " + std::to_string(bits));
}
inline void RecordFlush(s32 c)
{
	events.push_back("flush " + std::to_string(c + 1));
}
inline const TargetCacheAccess Caches = {&Collect, &Resolve, &Status, &AddStatus};
} // namespace BriselFakes

#pragma once

// microVU's code cache: the recompilers' code reserve with a guard at its end. The last GuardBytes of the
// reservation are never committed and a fault there is never claimed, so code that runs past the cache stops at
// once instead of writing into whatever lies behind it (VU0's preferred cache ends where VU1's begins).

#include "x86/microVU/MicroVu.h"

#include "System/HostVmMemory.h"

class MicroVuCodeReserve final : public CodeCacheReserve
{
public:
	// A cache that cannot be placed where it prefers is put below this bound.
	static constexpr uptr UpperBound = 0x80000000;

	explicit MicroVuCodeReserve(const wxString& name) : CodeCacheReserve(name) {}

	void OnPageFaultEvent(const PageFaultRecord& info, bool& handled) override;

	// The first byte of the guard (null before the reserve).
	u8* GuardStart() const;

protected:
	void CommitChunks(uptr first_page, uptr block_count) override;

private:
	uptr UsablePages() const;
};

/*
 * Holds the guard pages back by checking both faults and commits against UsablePages, and leaves
 * the rest to the base class.
 */
#include "x86/microVU/MicroVuCodeReserve.h"

#include "Utilities/Exceptions.h"

#include <algorithm>

namespace
{
constexpr uptr GuardPages = MicroVuCache::GuardBytes / HostPageSize;
}

uptr MicroVuCodeReserve::UsablePages() const
{
	// Without this test the unsigned subtraction would wrap to a huge count before anything is
	// reserved.
	return m_pages_reserved > GuardPages ? m_pages_reserved - GuardPages : 0;
}

u8* MicroVuCodeReserve::GuardStart() const
{
	return m_baseptr ? static_cast<u8*>(m_baseptr) + UsablePages() * HostPageSize : nullptr;
}

void MicroVuCodeReserve::OnPageFaultEvent(const PageFaultRecord& info, bool& handled)
{
	if (m_baseptr)
	{
		const uptr base = reinterpret_cast<uptr>(m_baseptr);
		const uptr page = (info.addr - base) / HostPageSize;
		// An address below the base wraps to a large page number, so it is ruled out by its own
		// test.
		if (info.addr >= base && page >= UsablePages() && page < m_pages_reserved)
			return; // an overrun of the cache: left unclaimed, so it ends the program
	}
	CodeCacheReserve::OnPageFaultEvent(info, handled);
}

void MicroVuCodeReserve::CommitChunks(uptr first_page, uptr block_count)
{
	// Blocks as the base commits them, clipped where the guard starts instead of at the end of the range.
	const uptr usable = UsablePages();
	if (first_page >= usable)
		return;
	// The product is formed in 64 bits so that it cannot overflow before the clip. With 1000
	// usable pages, first page 990 and one block of 16 pages, 10 pages are committed.
	const uptr pages = std::min<u64>(static_cast<u64>(block_count) * m_blocksize, usable - first_page);
	u8* const start = static_cast<u8*>(m_baseptr) + first_page * HostPageSize;
	if (!MmapCommit(start, pages * HostPageSize, m_prot_mode))
		throw Exception::OutOfMemory(m_name).SetDiagMsg(
			wxString::Format(L"An additional %u blocks @ 0x%08x were requested, but could not be committed!",
							 static_cast<u32>(block_count), static_cast<u32>(reinterpret_cast<uptr>(start))));
	const uptr block_bytes = m_blocksize * HostPageSize;
	for (uptr offset = 0; offset < pages * HostPageSize; offset += block_bytes)
		BlockCommitted(reinterpret_cast<uptr>(start) + offset);
	m_pages_committed += pages;
}

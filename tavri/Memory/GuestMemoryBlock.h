#pragma once

// One block of guest memory: a named range of host address space of fixed size, reserved once at a
// preferred address and committed read-write (never executable) while the machine needs it.
//
// Direct pages of the EE address translation are told from handler pages by the sign bit of the host
// address (vtlb.h), so every block must lie entirely below 2 GB of the host address space. A reserve
// whose preferred range is taken is placed at the lowest free range that still ends below that bound;
// when there is none, the reserve fails.

#include "Utilities/VirtualMemory.h"

#include <wx/string.h>

// Every guest memory block ends at or below this host address.
inline constexpr uptr GuestMemoryUpperBound = 0x80000000u;

class GuestMemoryBlock
{
public:
	GuestMemoryBlock(const wxString& name, size_t size);
	virtual ~GuestMemoryBlock();

	GuestMemoryBlock(const GuestMemoryBlock&) = delete;
	GuestMemoryBlock& operator=(const GuestMemoryBlock&) = delete;

	// Reserves the range at the preferred base, or below GuestMemoryUpperBound elsewhere (logged);
	// throws Exception::OutOfMemory when no place is left. Nothing happens when already reserved.
	virtual void Reserve(uptr preferredBase);
	virtual void Release();
	// Commits the whole range read-write; nothing when committed. Throws Exception::OutOfMemory.
	virtual void Commit();
	// Commit, then zero everything.
	virtual void Reset();
	// Gives the memory back (recommitted pages read zero) and keeps the range reserved.
	virtual void Decommit();
	// Moves an uncommitted reserve to a new preferred base.
	virtual void SetBaseAddress(uptr base);

	bool IsReserved() const { return m_reserve.IsOk(); }
	bool IsCommitted() const { return m_reserve.GetCommittedPageCount() != 0; }
	u8* GetPtr() const { return static_cast<u8*>(m_reserve.GetPtr()); }
	size_t GetSize() const { return m_size; }
	wxString GetName() const { return m_reserve.GetName(); }

protected:
	// The plain host reserve, told to commit read-write.
	class BlockReserve final : public HostMemoryReserve
	{
	public:
		BlockReserve(const wxString& name, size_t size, const PageAccessMode& mode) : HostMemoryReserve(name, size)
		{
			m_prot_mode = mode;
		}
	};

	BlockReserve m_reserve;
	size_t m_size;
};

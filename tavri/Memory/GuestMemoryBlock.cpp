/*
 * Manages the host range behind one block of guest memory, from reserving and committing it to
 * zeroing and releasing it. Reserve must come before Commit, and Reset commits by itself. Failures
 * to reserve or commit surface as one out-of-memory exception with a message for the user.
 */
#include "Memory/GuestMemoryBlock.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

#include <wx/translation.h>

namespace
{
wxString HostVmReserveNotice()
{
	const wxChar* key = L"!Notice:HostVmReserve";
	const wxString translated = wxGetTranslation(key);
	// wxGetTranslation returns the key itself when no translation exists, and the English text
	// below then takes over.
	if (translated != key)
		return translated;
	return L"Your system is too low on virtual resources for Tavri to run.  This can be caused by having a small or "
		   L"disabled swapfile, or by other programs that are hogging resources.";
}

[[noreturn]] void ThrowBlockFailure(const wxString& name, const wxChar* diag)
{
	throw Exception::OutOfMemory(name).SetDiagMsg(diag).SetUserMsg(HostVmReserveNotice());
}
} // namespace

GuestMemoryBlock::GuestMemoryBlock(const wxString& name, size_t size)
	: m_reserve(name, size, PageAccessMode::ReadWrite()), m_size(size)
{
}

GuestMemoryBlock::~GuestMemoryBlock()
{
	m_reserve.Release();
}

void GuestMemoryBlock::Reserve(uptr preferredBase)
{
	if (m_reserve.IsOk())
		return;

	// The bound check runs in 64 bits: a preferred base near the top would wrap.
	const u64 wanted_end = static_cast<u64>(preferredBase) + m_size;
	// A base that would cross the bound is replaced by 0, meaning no preference: 0x7f000000 plus
	// 0x2884000 bytes would end at 0x81884000.
	const uptr base = (wanted_end <= GuestMemoryUpperBound) ? preferredBase : 0;
	if (!m_reserve.Reserve(m_size, base, GuestMemoryUpperBound))
		ThrowBlockFailure(m_reserve.GetName(), L"Vtlb memory could not be reserved.");

	const uptr placed = reinterpret_cast<uptr>(m_reserve.GetPtr());
	// Compared with the caller's wish rather than with base, so a rejected base is logged too.
	if (placed != preferredBase)
		Console.Warning(L"%ls: host address 0x%08X is taken; reserved at 0x%08X -> 0x%08X instead.",
						m_reserve.GetName().wc_str(), static_cast<u32>(preferredBase), static_cast<u32>(placed),
						static_cast<u32>(placed + m_reserve.GetReserveSizeInBytes()));
}

void GuestMemoryBlock::Release()
{
	m_reserve.Release();
}

void GuestMemoryBlock::Commit()
{
	if (IsCommitted())
		return;
	if (!m_reserve.Commit())
		ThrowBlockFailure(m_reserve.GetName(), L"Vtlb memory could not be committed.");
}

void GuestMemoryBlock::Reset()
{
	Commit();
	memzero_aligned16(m_reserve.GetCommittedBytes(), m_reserve.GetPtr());
}

void GuestMemoryBlock::Decommit()
{
	m_reserve.Reset();
}

void GuestMemoryBlock::SetBaseAddress(uptr base)
{
	if (IsCommitted() || (m_reserve.IsOk() && reinterpret_cast<uptr>(m_reserve.GetPtr()) == base))
		return;
	// Noted before Release clears it. A block that was not reserved stays so, and the new base is
	// not remembered.
	const bool was_reserved = m_reserve.IsOk();
	m_reserve.Release();
	if (was_reserved)
		Reserve(base);
}

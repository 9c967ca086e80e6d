/*
 * Holds the address range for recompiled code and commits it block by block as pages are first
 * touched. The range is announced to the profiler once it has both a name and memory, so Reserve
 * and SetProfilerName may come in either order: each tries to register, and the later one
 * succeeds. Release and the destructor withdraw the registration.
 */
#include "System/HostVmMemory.h"

#include "debug/Profiler.h"

#include "Utilities/Exceptions.h"

#include <wx/translation.h>

// --------------------------------------------------------------------------------------
//  CodeCacheReserve
// --------------------------------------------------------------------------------------
CodeCacheReserve::CodeCacheReserve(const wxString& name, size_t defaultSize) : BaseVmReserveListener(name, defaultSize)
{
	m_prot_mode = PageAccessMode::ReadWriteExec();
	ChangeBlockSize(CommitBlockSize);
}

CodeCacheReserve::~CodeCacheReserve()
{
	UnregisterFromProfiler();
}

void* CodeCacheReserve::Reserve(size_t size, uptr base, uptr upper_bound)
{
	void* result = BaseVmReserveListener::Reserve(size, base, upper_bound);
	if (result)
		RegisterWithProfiler();
	return result;
}

void CodeCacheReserve::Release()
{
	// The profiler's source names this range, so it is withdrawn before the range is given up.
	UnregisterFromProfiler();
	BaseVmReserveListener::Release();
}

void CodeCacheReserve::SetProfilerName(const char* utf8Name)
{
	SetProfilerName(wxString::FromUTF8(utf8Name ? utf8Name : ""));
}

void CodeCacheReserve::SetProfilerName(const wxString& name)
{
	m_profilerName = name;
	RegisterWithProfiler();
}

void CodeCacheReserve::RegisterWithProfiler()
{
	if (m_profilerRegistered || m_profilerName.IsEmpty() || !IsOk())
		return;
	ProfilerRegisterSource(m_profilerName, m_baseptr, static_cast<u32>(GetReserveSizeInBytes()));
	m_profilerRegistered = true;
}

void CodeCacheReserve::UnregisterFromProfiler()
{
	if (!m_profilerRegistered)
		return;
	ProfilerTerminateSource(m_profilerName);
	m_profilerRegistered = false;
}

// Reserve only returns null on failure; a caller that cannot go on without the cache calls this
// afterwards to get the exception.
void CodeCacheReserve::ReportRecompilerReserveFailure() const
{
	if (!IsOk())
		ThrowReserveFailure(m_name);
}

void CodeCacheReserve::ThrowReserveFailure(const wxString& name)
{
	const wxChar* key = L"!Notice:Recompiler:VirtualMemoryAlloc";
	wxString user = wxGetTranslation(key);
	// wxGetTranslation returns the key itself when no catalog has it, and the English text then
	// stands in.
	if (user == key)
		user = L"This recompiler was unable to reserve contiguous memory required for internal caches.  This error "
			   L"can be caused by low virtual memory resources, such as a small or disabled swapfile, or by another "
			   L"program that is hogging a lot of memory.  You can also try reducing the default cache sizes for all "
			   L"Tavri recompilers, found under Host Settings.";
	throw Exception::OutOfMemory(name).SetDiagMsg(L"Recompiled code cache could not be mapped.").SetUserMsg(user);
}

// Page index and m_blocksize both count host pages. With 4096-byte pages, 16-page blocks and a
// default size of 1000000 bytes, the first fault commits 16 blocks of 65536 bytes. A fault at page
// 100 lies in block 6 and is done; one at page 300 lies in block 18, which is committed as well.
void CodeCacheReserve::CommitForFault(uptr page_index)
{
	const uptr block = page_index / m_blocksize;
	if (m_pages_committed == 0)
	{
		// Code grows from the start of the cache: the first touch takes the whole default size at once.
		const uptr block_bytes = m_blocksize * HostPageSize;
		const uptr blocks =
			m_defsize ? static_cast<uptr>((static_cast<u64>(m_defsize) + block_bytes - 1) / block_bytes) : 1;
		CommitChunks(0, blocks);
		if (block < blocks)
			return;
	}
	CommitChunks(block * m_blocksize, 1);
}

void CodeCacheReserve::BlockCommitted(uptr) {}

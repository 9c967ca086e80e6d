#include "System/HostVmMemory.h"

#include "Memory/vtlb.h"
#include "VU/VuRegisters.h"
#include "debug/Profiler.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"

#include <wx/translation.h>

#include <algorithm>

// --------------------------------------------------------------------------------------
//  VuMemoryReserve
// --------------------------------------------------------------------------------------
VuMemoryReserve::VuMemoryReserve() : GuestMemoryBlock(L"VU0/1 on-chip memory", VuMemory::BlockSize) {}

VuMemoryReserve::~VuMemoryReserve()
{
	Release();
}

void VuMemoryReserve::Reserve(uptr preferredBase)
{
	GuestMemoryBlock::Reserve(preferredBase);
	vuSetMemoryBase(GetPtr());
}

void VuMemoryReserve::Release()
{
	GuestMemoryBlock::Release();
	vuSetMemoryBase(nullptr);
}

void VuMemoryReserve::Reset()
{
	GuestMemoryBlock::Reset();
	vuResetRegisterFiles();
}

// --------------------------------------------------------------------------------------
//  HostVmMemory
// --------------------------------------------------------------------------------------
namespace
{
// Lifecycle steps a developer follows in the log; the user only sees memory being given back.
void DevStep(const wchar_t* text)
{
	if (DevelLogEnabled)
		DevConsole.WriteLine(ConsoleColor::BoldBlue, L"%ls", text);
}

void UserStep(const wchar_t* text)
{
	Console.WriteLine(ConsoleColor::Blue, L"%ls", text);
}
} // namespace

HostVmMemory::~HostVmMemory()
{
	try
	{
		ReleaseAll();
	}
	catch (Exception::BaseException& ex)
	{
		Console.Error("Unhandled BaseException in %s (ignored!):", "HostVmMemory::~HostVmMemory");
		Console.Error(L"%ls", ex.GetDiagnosticMessage().wc_str());
	}
	catch (std::exception& ex)
	{
		Console.Error("Unhandled std::exception in %s (ignored!):", "HostVmMemory::~HostVmMemory");
		Console.Error("%s", ex.what());
	}
	// The members go VU, IOP, EE, each releasing its range as it is destroyed.
}

bool HostVmMemory::AnyCommitted() const
{
	return m_ee.IsCommitted() || m_iop.IsCommitted() || m_vu.IsCommitted();
}

bool HostVmMemory::AllCommitted() const
{
	return m_ee.IsCommitted() && m_iop.IsCommitted() && m_vu.IsCommitted();
}

void HostVmMemory::ReserveAll()
{
	ConsoleIndentGuard indent(1);
	DevStep(L"Mapping host memory for virtual systems...");
	PageFaultSource_Create();
	m_ee.Reserve(EeMemoryBlock::PreferredBase);
	m_iop.Reserve(IopMemoryBlock::PreferredBase);
	m_vu.Reserve(VuMemoryReserve::PreferredBase);
}

void HostVmMemory::CommitAll()
{
	ConsoleIndentGuard indent(1);
	vtlbAllocTranslationTable();
	if (AllCommitted())
		return;
	DevStep(L"Allocating host memory for virtual systems...");
	m_ee.Commit();
	m_iop.Commit();
	m_vu.Commit();
}

void HostVmMemory::ResetAll()
{
	CommitAll();
	ConsoleIndentGuard indent(1);
	DevStep(L"Resetting host memory for virtual systems...");
	m_ee.Reset();
	m_iop.Reset();
	m_vu.Reset();
}

void HostVmMemory::DecommitAll()
{
	ConsoleIndentGuard indent(1);
	if (!AnyCommitted())
		return;
	UserStep(L"Decommitting host memory for virtual systems...");
	m_ee.Decommit();
	m_iop.Decommit();
	m_vu.Decommit();
	vtlbFreeTranslationTable();
}

void HostVmMemory::ReleaseAll()
{
	DecommitAll();
	ConsoleIndentGuard indent(1);
	UserStep(L"Releasing host memory maps for virtual systems...");
	vtlbFreeTranslationTable();
	m_ee.Decommit();
	m_iop.Decommit();
	m_vu.Decommit();
	PageFaultSource_Delete();
}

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

void CodeCacheReserve::ReportRecompilerReserveFailure() const
{
	if (!IsOk())
		ThrowReserveFailure(m_name);
}

void CodeCacheReserve::ThrowReserveFailure(const wxString& name)
{
	const wxChar* key = L"!Notice:Recompiler:VirtualMemoryAlloc";
	wxString user = wxGetTranslation(key);
	if (user == key)
		user = L"This recompiler was unable to reserve contiguous memory required for internal caches.  This error "
			   L"can be caused by low virtual memory resources, such as a small or disabled swapfile, or by another "
			   L"program that is hogging a lot of memory.  You can also try reducing the default cache sizes for all "
			   L"Tavri recompilers, found under Host Settings.";
	throw Exception::OutOfMemory(name).SetDiagMsg(L"Recompiled code cache could not be mapped.").SetUserMsg(user);
}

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

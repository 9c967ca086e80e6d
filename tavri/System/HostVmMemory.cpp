/*
 * Takes the EE, IOP and VU memories through reserve, commit, reset, decommit and release as one
 * unit. ReserveAll comes first; ResetAll commits by itself, so it can follow directly. The vtlb
 * translation table is requested in CommitAll and freed in DecommitAll, while the page fault
 * source lasts from ReserveAll to ReleaseAll.
 */
#include "System/HostVmMemory.h"

#include "Memory/EeMemoryMap.h"
#include "Memory/vtlb.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/PageFaultSource.h"

// --------------------------------------------------------------------------------------
//  HostVmMemory
// --------------------------------------------------------------------------------------
namespace
{
// The machine's EE block always builds its address map: the block itself refers to the map only weakly.
__attribute__((used)) void (*const s_eeMemoryMap)() = &eeMemoryMapReset;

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
	// An exception leaving a destructor would end the program, so failures are logged and dropped.
	// Called from here, ReleaseAll is this class's version even for a derived object.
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
	// With just the EE block committed this does not return, and Commit is called on all three.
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
	// DecommitAll returns before freeing the table when no block is committed, as after a
	// CommitAll whose first commit threw, so the table is freed here too.
	vtlbFreeTranslationTable();
	m_ee.Decommit();
	m_iop.Decommit();
	m_vu.Decommit();
	PageFaultSource_Delete();
}

#pragma once

// The host memory of the emulated machine.
//
// HostVmMemory takes the three guest memories (the EE block, the IOP block and the VU on-chip memory)
// through their life together: reserved at start-up at fixed preferred addresses below 2 GB, committed
// when the machine first resumes, reset at every VM reset (EE first: the IOP page tables point into the
// EE block's ROM areas), decommitted by a hard reset and released at exit.
//
// CodeCacheReserve is the reserve every recompiler keeps its generated code in: read, write and
// execute, committed in 128 KB blocks on the first touch of each block (the whole default size at the
// first touch of all), and registered with the sampling profiler under the recompiler's name.

#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"

#include "Utilities/VirtualMemory.h"

// The 40960-byte block holding VU0 and VU1 micro and data memory; the VU memory pointers of both
// register files point into it from reserve to release.
class VuMemoryReserve final : public GuestMemoryBlock
{
public:
	static constexpr uptr PreferredBase = 0x28000000;

	VuMemoryReserve();
	~VuMemoryReserve() override;

	void Reserve(uptr preferredBase) override;
	void Release() override;
	// Zeroes both units' memories and puts the register files into their power-on state.
	void Reset() override;
};

class HostVmMemory
{
public:
	HostVmMemory() = default;
	virtual ~HostVmMemory();

	HostVmMemory(const HostVmMemory&) = delete;
	HostVmMemory& operator=(const HostVmMemory&) = delete;

	virtual void ReserveAll();
	virtual void CommitAll();
	virtual void ResetAll();
	virtual void DecommitAll();
	virtual void ReleaseAll();

	EeMemoryBlock& EeBlock() { return m_ee; }
	IopMemoryBlock& IopBlock() { return m_iop; }
	VuMemoryReserve& VuBlock() { return m_vu; }

protected:
	bool AnyCommitted() const;
	bool AllCommitted() const;

	EeMemoryBlock m_ee;
	IopMemoryBlock m_iop;
	VuMemoryReserve m_vu;
};

// The process's host VM memory: the application's object, made (not reserved) on first use. The EE reset reaches
// it here. The core's own definition (VmMemoryOwner.cpp) is the plain process-wide object; a program that keeps
// the memory elsewhere (the application, a test with memory of its own) defines this function itself, and the
// linker then leaves the core's out.
HostVmMemory& GetVmMemory();

class CodeCacheReserve : public BaseVmReserveListener
{
public:
	static constexpr size_t CommitBlockSize = 128 * 1024;

	CodeCacheReserve(const wxString& name, size_t defaultSize = 0);
	~CodeCacheReserve() override;

	void* Reserve(size_t size = 0, uptr base = 0, uptr upper_bound = 0) override;
	void Release() override;

	virtual void SetProfilerName(const char* utf8Name);
	virtual void SetProfilerName(const wxString& name);

	// Called by a recompiler right after reserving: throws Exception::OutOfMemory naming the reserve
	// when it could not be placed.
	void ReportRecompilerReserveFailure() const;
	// The exception ReportRecompilerReserveFailure throws for a reserve of that name.
	[[noreturn]] static void ThrowReserveFailure(const wxString& name);

	bool IsRegisteredWithProfiler() const { return m_profilerRegistered; }
	const wxString& GetProfilerName() const { return m_profilerName; }

protected:
	void CommitForFault(uptr page_index) override;
	void BlockCommitted(uptr block_address) override;

	void RegisterWithProfiler();
	void UnregisterFromProfiler();

	wxString m_profilerName;
	bool m_profilerRegistered = false;
};

// The name the recompilers know their code reserve by.
using RecompiledCodeReserve = CodeCacheReserve;

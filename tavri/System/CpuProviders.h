#pragma once

// The exchangeable execution engines ("providers") of the emulated processors.
//
// The EE and the IOP each run on an interpreter or a recompiler. Both engines of a processor work on
// the same global machine state (register files, memory maps), so an engine is nothing but a table of
// plain functions, and the active engine is a global pointer to one of the tables. The vector units
// have three engines each (interpreter, microVU, SuperVU); those are objects with virtual operations,
// owned by the provider pack (CpuProviderPack.h). ApplyCpuProviders points the four active pointers at
// the engines the "Recompiler" settings choose, at every reset of the execution caches; everything
// else in the machine calls through these pointers.

#include "Utilities/Types.h"

#include <atomic>

#include <wx/string.h>

namespace Exception
{
class BaseException;
}
class BaseR5900Exception;

// --------------------------------------------------------------------------------------
//  EE engine
// --------------------------------------------------------------------------------------
struct R5900CpuProvider
{
	// Reserves what the engine needs (code caches); throws only Exception::RuntimeError kinds.
	void (*reserveResources)();
	// Frees what reserveResources took; safe after a failed reserve.
	void (*releaseResources)();
	// Drops all execution state that depends on guest code (compiled blocks, pending branch).
	void (*resetState)();
	void (*stepInstruction)();
	// Runs the EE until the core thread asks it to stop; leaves by Exception::ExitCpuExecute.
	void (*runUntilExit)();
	// Throws Exception::ExitCpuExecute when the machine must stop; returns otherwise.
	void (*checkExitRequest)();
	// Rethrows a host exception that was caught inside the engine, through its virtual Rethrow.
	void (*rethrowException)(const Exception::BaseException& ex);
	// Rethrows a guest memory fault that was caught inside the engine, through its virtual Rethrow.
	void (*rethrowCpuException)(const BaseR5900Exception& ex);
	// Guest code in [address, address + 4 * wordCount) changed.
	void (*invalidateRange)(u32 address, u32 wordCount);
	u32 (*getCacheReserveMb)();
	void (*setCacheReserveMb)(u32 mb);
};

// --------------------------------------------------------------------------------------
//  IOP engine
// --------------------------------------------------------------------------------------
struct R3000ACpuProvider
{
	void (*reserveResources)();
	void (*resetState)();
	void (*runUntilExit)();
	// Runs the IOP for a budget of EE cycles (one IOP cycle is 8 EE cycles); returns the credit left.
	s32 (*runSlice)(s32 eeCycles);
	// IOP code in [address, address + 4 * wordCount) changed.
	void (*invalidateRange)(u32 address, u32 wordCount);
	void (*releaseResources)();
	u32 (*getCacheReserveMb)();
	void (*setCacheReserveMb)(u32 mb);
};

// --------------------------------------------------------------------------------------
//  Vector-unit engines
// --------------------------------------------------------------------------------------
// Open and Close count themselves in openCount: an engine that overrides them calls the base first.
// The destructor warns when the count is not back at 0, which catches engines that were opened more
// often than closed (the recompilers release their state themselves and clear the count first).
class CpuProvider
{
public:
	std::atomic<s32> openCount{0};

	CpuProvider() = default;
	CpuProvider(const CpuProvider&) = delete;
	CpuProvider& operator=(const CpuProvider&) = delete;

	virtual ~CpuProvider();
	virtual const char* ShortName() const = 0;
	virtual wxString LongName() const = 0;
	virtual s32 ZeroQuery() const { return 0; }
	// Reserves and initialises; the pack calls it once, right after making the engine.
	virtual void Open();
	// Releases; the pack calls it once, before destroying the engine.
	virtual void Close();
	// Drops all compiled code and execution state.
	virtual void Reset() = 0;
	virtual void Execute(s32 cycles) = 0;
	virtual void ExecuteSlice(bool startUp) = 0;
	virtual void Step() = 0;
	// Micro memory in [address, address + size bytes) changed.
	virtual void ClearRange(u32 address, u32 size) = 0;
	virtual u32 CacheSizeMb() const = 0;
	virtual void SetCacheSizeMb(u32 mb) = 0;
};

class VuCpuProvider : public CpuProvider
{
public:
	bool isInterpreter = false;
	s32 unitIndex = 0;     // 0 for VU0, 1 for VU1
	u32 syncedEeCycle = 0; // EE cycle up to which the unit has run in step with the EE

	// Runs the unit in step with the EE: 6144 cycles right after a start, otherwise half the EE
	// cycles since the last slice; pulls the next EE event test forward while the unit stays busy.
	// One implementation serves every engine; only VU0's is called. It lives with the EE's event
	// scheduling, and its unit carries this class's virtual table.
	void ExecuteSlice(bool startUp) override;
	// The short slice that microVU's generated code calls for VU0 (128 cycles).
	void ExecuteShortSlice();
	void Step() override {}
	virtual void OnVsync() {}
	virtual void ResumeXGkick() {}
};

// --------------------------------------------------------------------------------------
//  Engines and the active choice
// --------------------------------------------------------------------------------------
extern const R5900CpuProvider eeInterpreterProvider;
extern const R5900CpuProvider eeRecompilerProvider;
extern const R3000ACpuProvider iopInterpreterProvider;
extern const R3000ACpuProvider iopRecompilerProvider;

extern const R5900CpuProvider* eeActiveProvider;
extern const R3000ACpuProvider* iopActiveProvider;
extern VuCpuProvider* activeVu0Provider;
extern VuCpuProvider* activeVu1Provider;

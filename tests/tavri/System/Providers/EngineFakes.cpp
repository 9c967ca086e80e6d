#include "EngineFakes.h"

#include "System/CpuProviders.h"
#include "x86/newVif.h"

#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <cerrno>

#include <sys/mman.h>

std::vector<std::string>& EngineCalls()
{
	static std::vector<std::string> calls;
	return calls;
}

int g_failVifReserve = -1;
bool g_failEeRecReserve = false;
bool g_failIopRecReserve = false;

namespace
{
void Record(const std::string& call)
{
	EngineCalls().push_back(call);
}

// Runs f while the host refuses every new mapping.
template <typename F>
void WithRefusedMappings(F&& f)
{
	HostSys::MmapCalls refusing = HostSys::GetMmapCalls();
	refusing.map = [](void*, size_t, int, int) -> void*
	{
		errno = ENOMEM;
		return MAP_FAILED;
	};
	const HostSys::MmapCalls saved = HostSys::SetMmapCalls(refusing);
	try
	{
		f();
	}
	catch (...)
	{
		HostSys::SetMmapCalls(saved);
		throw;
	}
	HostSys::SetMmapCalls(saved);
}
u32 s_eeInterpCacheMb = 0;
u32 s_iopInterpCacheMb = 0;
} // namespace

// The real interpreter is in the core library (the recompiler shares its unit); the test binary links with
// --wrap=eeInterpreterProvider, so that the pack and the tests see this recording table instead.
extern "C" const R5900CpuProvider __wrap_eeInterpreterProvider;
const R5900CpuProvider __wrap_eeInterpreterProvider = {
	[] { Record("eeInt.reserve"); },
	[] { Record("eeInt.release"); },
	[] { Record("eeInt.reset"); },
	[] { Record("eeInt.step"); },
	[] { Record("eeInt.run"); },
	[] { Record("eeInt.checkExit"); },
	[](const Exception::BaseException&) { Record("eeInt.rethrow"); },
	[](const BaseR5900Exception&) { Record("eeInt.rethrowCpu"); },
	[](u32, u32) { Record("eeInt.invalidate"); },
	[] { return s_eeInterpCacheMb; },
	[](u32 mb) { s_eeInterpCacheMb = mb; },
};

extern "C" const R3000ACpuProvider __wrap_iopInterpreterProvider;
const R3000ACpuProvider __wrap_iopInterpreterProvider = {
	[] { Record("iopInt.reserve"); },
	[] { Record("iopInt.reset"); },
	[] { Record("iopInt.run"); },
	[](s32 cycles)
	{
		Record("iopInt.slice");
		return cycles;
	},
	[](u32, u32) { Record("iopInt.invalidate"); },
	[] { Record("iopInt.release"); },
	[] { return s_iopInterpCacheMb; },
	[](u32 mb) { s_iopInterpCacheMb = mb; },
};

// The unpack caches are the real ones; the test binary links with --wrap on their three entry points so that the
// calls are recorded in order with the engines' (the mangled names of nVifReserve(int), nVifRelease(int) and
// nVifReset(int)). A failing reserve is a real one: the host refuses every mapping while it runs.
extern "C"
{
	void __real__Z11nVifReservei(int idx);
	void __real__Z11nVifReleasei(int idx);
	void __real__Z9nVifReseti(int idx);

	void __wrap__Z11nVifReservei(int idx)
	{
		Record("nVifReserve " + std::to_string(idx));
		if (idx != g_failVifReserve)
		{
			__real__Z11nVifReservei(idx);
			return;
		}
		WithRefusedMappings([idx] { __real__Z11nVifReservei(idx); });
	}

	void __wrap__Z11nVifReleasei(int idx)
	{
		Record("nVifRelease " + std::to_string(idx));
		__real__Z11nVifReleasei(idx);
	}

	void __wrap__Z9nVifReseti(int idx)
	{
		Record("nVifReset " + std::to_string(idx));
		__real__Z9nVifReseti(idx);
	}
}

// The EE recompiler is the real one; the test binary links with --wrap=eeRecompilerProvider, so that the pack
// reaches it through this recording table.
extern "C"
{
	extern const R5900CpuProvider __real_eeRecompilerProvider;
	extern const R5900CpuProvider __wrap_eeRecompilerProvider;
	const R5900CpuProvider __wrap_eeRecompilerProvider = {
		[]
		{
			Record("eeRec.reserve");
			if (g_failEeRecReserve)
				WithRefusedMappings(__real_eeRecompilerProvider.reserveResources);
			else
				__real_eeRecompilerProvider.reserveResources();
		},
		[]
		{
			Record("eeRec.release");
			__real_eeRecompilerProvider.releaseResources();
		},
		[]
		{
			Record("eeRec.reset");
			__real_eeRecompilerProvider.resetState();
		},
		[] { __real_eeRecompilerProvider.stepInstruction(); },
		[] { __real_eeRecompilerProvider.runUntilExit(); },
		[] { __real_eeRecompilerProvider.checkExitRequest(); },
		[](const Exception::BaseException& ex) { __real_eeRecompilerProvider.rethrowException(ex); },
		[](const BaseR5900Exception& ex) { __real_eeRecompilerProvider.rethrowCpuException(ex); },
		[](u32 address, u32 words) { __real_eeRecompilerProvider.invalidateRange(address, words); },
		[] { return __real_eeRecompilerProvider.getCacheReserveMb(); },
		[](u32 mb) { __real_eeRecompilerProvider.setCacheReserveMb(mb); },
	};
}

// The IOP recompiler likewise (--wrap=iopRecompilerProvider); a failing reserve is a real one.
extern "C"
{
	extern const R3000ACpuProvider __real_iopRecompilerProvider;
	extern const R3000ACpuProvider __wrap_iopRecompilerProvider;
	const R3000ACpuProvider __wrap_iopRecompilerProvider = {
		[]
		{
			Record("iopRec.reserve");
			if (g_failIopRecReserve)
				WithRefusedMappings(__real_iopRecompilerProvider.reserveResources);
			else
				__real_iopRecompilerProvider.reserveResources();
		},
		[]
		{
			Record("iopRec.reset");
			__real_iopRecompilerProvider.resetState();
		},
		[] { __real_iopRecompilerProvider.runUntilExit(); },
		[](s32 cycles) { return __real_iopRecompilerProvider.runSlice(cycles); },
		[](u32 address, u32 words) { __real_iopRecompilerProvider.invalidateRange(address, words); },
		[]
		{
			Record("iopRec.release");
			__real_iopRecompilerProvider.releaseResources();
		},
		[] { return __real_iopRecompilerProvider.getCacheReserveMb(); },
		[](u32 mb) { __real_iopRecompilerProvider.setCacheReserveMb(mb); },
	};
}

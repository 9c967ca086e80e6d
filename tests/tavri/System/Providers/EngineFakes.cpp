#include "EngineFakes.h"

#include "System/CpuProviders.h"
#include "x86/newVif.h"

#include "Utilities/Exceptions.h"

std::vector<std::string>& EngineCalls()
{
	static std::vector<std::string> calls;
	return calls;
}

int g_failVifReserve = -1;

namespace
{
void Record(const std::string& call)
{
	EngineCalls().push_back(call);
}
u32 s_eeInterpCacheMb = 0;
u32 s_iopInterpCacheMb = 0;
} // namespace

const R5900CpuProvider eeInterpreterProvider = {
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

const R3000ACpuProvider iopInterpreterProvider = {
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

void nVifReserve(int idx)
{
	Record("nVifReserve " + std::to_string(idx));
	if (idx == g_failVifReserve)
		throw Exception::OutOfMemory(L"VIF Unpack Recompiler Cache");
}

void nVifRelease(int idx)
{
	Record("nVifRelease " + std::to_string(idx));
}

void nVifReset(int idx)
{
	Record("nVifReset " + std::to_string(idx));
}

#pragma once

// Every EE recompiler test starts with nothing reserved, the host's own CPU features and the default
// cache size, and gives everything back at its end.

#include "x86/EeRecLookup.h"
#include "x86/EeRecompiler.h"

#include "Utilities/PageFaultSource.h"
#include "emitter/HostCpu.h"

#include <gtest/gtest.h>

class EeRecTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		PageFaultSource_Create();
		eeRecReleaseResources();
		HostCpu.Identify();
		m_hostCpu = HostCpu;
		m_enter = eeRecEnterCode;
		eeRecCacheReserveMb = eeRecInitialCacheMb;
		eeRecWasReset = 0;
		eeRecResetPending = 0;
		// Markers until a dispatcher page sets the stubs.
		if (!eeRecCompileStub)
			eeRecSetStubs(0xC0DE0010, 0xC0DE0020);
	}
	void TearDown() override
	{
		eeRecReleaseResources();
		HostCpu = m_hostCpu;
		eeRecEnterCode = m_enter;
		eeRecCacheReserveMb = eeRecInitialCacheMb;
		eeRecWasReset = 0;
		eeRecResetPending = 0;
	}

	// Reserves and resets, as the provider pack and the first VM reset do.
	void ReserveAndReset()
	{
		eeRecReserveResources();
		eeRecResetState();
	}

	HostCpuInfo m_hostCpu{};
	void (*m_enter)() = nullptr;
};

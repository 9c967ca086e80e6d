/*
 * Base class for the data-path tests: it clears the register image and VIF state before a test and
 * restores the settings and the developer log flag after it. The accessors look up the routine set
 * of the addressed page and call the handler of the matching width. A test that wants to skip the
 * handlers uses the image or the unit state directly.
 */
#pragma once

// The data-path pages through their real page routines, over a cleared register image and unit state.

#include "DataPathFakes.h"

#include "Config.h"
#include "EE/R5900.h"
#include "Hw/EeHwPages.h"
#include "Hw/EeHwRegs.h"
#include "VIF/Vif.h"

#include "Utilities/VirtualMemory.h"

#include "ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>

class DataPathTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_savedConfig = EmuConfig;
		m_savedDevel = DevelLogEnabled;
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		std::memset(vifStates, 0, sizeof(vifStates));
		cpuRegs.cycle = 1000;
		cpuRegs.interrupt = 0;
		vifCycles = 0;
		DataPathFakes::Clear();
	}
	void TearDown() override
	{
		EmuConfig = m_savedConfig;
		DevelLogEnabled = m_savedDevel;
	}

	// Bits 12-15 choose the page: 0x10003c00 gives page 3.
	static VtlbRoutineSet Page(u32 addr) { return eeHwPageRoutines((addr >> 12) & 15); }
	static u32 Read32(u32 addr) { return Page(addr).r32(addr); }
	static u16 Read16(u32 addr) { return Page(addr).r16(addr); }
	static u8 Read8(u32 addr) { return Page(addr).r8(addr); }
	static u64 Read64(u32 addr)
	{
		// Starts as all ones, so a handler that leaves the output unwritten does not pass for one
		// that returned zero.
		u64 v = ~0ull;
		Page(addr).r64(addr, &v);
		return v;
	}
	static u128 Read128(u32 addr)
	{
		u128 v = u128::From64(~0ull, ~0ull);
		Page(addr).r128(addr, &v);
		return v;
	}
	static void Write32(u32 addr, u32 v) { Page(addr).w32(addr, v); }
	static void Write16(u32 addr, u16 v) { Page(addr).w16(addr, v); }
	static void Write8(u32 addr, u8 v) { Page(addr).w8(addr, v); }
	static void Write64(u32 addr, u64 v) { Page(addr).w64(addr, &v); }
	static void Write128(u32 addr, const u128& v) { Page(addr).w128(addr, &v); }

	static std::vector<std::string>& Calls() { return DataPathFakes::Calls(); }

	EmuSettings m_savedConfig;
	bool m_savedDevel = false;
};

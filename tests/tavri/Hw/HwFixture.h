#pragma once

// The EE hardware window on its own: the register image, the page routines called directly, and the
// recording fakes of the units behind the registers.

#include "Hw/Dma.h"
#include "Hw/EeHwPages.h"
#include "Hw/EeHwRegs.h"

#include "Config.h"
#include "EE/Counters.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"

#include "MemoryMapFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

class HwTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_savedConfig = EmuConfig;
		m_savedCpu = cpuRegs;
		std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
		dmacQueuedChannels = 0;
		cpuRegs.cycle = 1000;
		cpuRegs.interrupt = 0;
		eeNextEventCycle = 5000;
		// INT0 and INT1 unmasked, interrupts enabled.
		cpuRegs.cp0.n.Status = eeStatusIM2 | eeStatusIM3 | eeStatusEIE | eeStatusIE;
		MemoryMapFakes::Calls().clear();
	}
	void TearDown() override
	{
		EmuConfig = m_savedConfig;
		cpuRegs = m_savedCpu;
		dmacQueuedChannels = 0;
		eeEventTestActive = false;
	}

	// The page's own routines, as the vtlb would call them.
	static u32 Read32(u32 addr) { return eeHwPageRoutines((addr >> 12) & 15).r32(addr); }
	static u16 Read16(u32 addr) { return eeHwPageRoutines((addr >> 12) & 15).r16(addr); }
	static u8 Read8(u32 addr) { return eeHwPageRoutines((addr >> 12) & 15).r8(addr); }
	static void Write32(u32 addr, u32 v) { eeHwPageRoutines((addr >> 12) & 15).w32(addr, v); }
	static void Write16(u32 addr, u16 v) { eeHwPageRoutines((addr >> 12) & 15).w16(addr, v); }
	static void Write8(u32 addr, u8 v) { eeHwPageRoutines((addr >> 12) & 15).w8(addr, v); }
	static void Write64(u32 addr, u64 v) { eeHwPageRoutines((addr >> 12) & 15).w64(addr, &v); }
	static void Write128(u32 addr, const u128& v) { eeHwPageRoutines((addr >> 12) & 15).w128(addr, &v); }

	static std::vector<std::string>& Calls() { return MemoryMapFakes::Calls(); }

	EmuSettings m_savedConfig;
	EeRegisters m_savedCpu;
};

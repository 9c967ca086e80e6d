#pragma once

// A small EE address space for tests: the virtual map, the defaults of a fresh reset and the EE memory
// block (below 2 GB, where direct pages must lie) with its main RAM mapped from physical 0 and through
// the identity and kernel segments, as the EE memory map sets them up.

#include "Memory/DataCache.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"

#include "Config.h"
#include "EE/R5900.h"

#include <gtest/gtest.h>

#include <cstring>

class VtlbTest : public ::testing::Test
{
protected:
	static constexpr u32 RamSize = EeMemoryLayout::MainSize;

	void SetUp() override
	{
		m_savedConfig = EmuConfig;
		m_savedRegs = cpuRegs;
		vtlbAllocTranslationTable();
		vtlbReset();
		block.Reserve(EeMemoryBlock::PreferredBase);
		block.Commit();
		ASSERT_NE(eeMemory, nullptr);
		ram = eeMemory->Main;
		vtlbMapBlock(ram, 0, RamSize);
		vtlbMapVirtual(0, 0, 0x20000000);
		vtlbMapKernelSegments();
		vtlbUpdateCacheMode(false);
		std::memset(&eeDataCache, 0, sizeof(eeDataCache));
	}
	void TearDown() override
	{
		EmuConfig = m_savedConfig;
		cpuRegs = m_savedRegs;
		vtlbUpdateCacheMode(false);
		vtlbFreeTranslationTable();
	}

	EeMemoryBlock block;
	u8* ram = nullptr;
	EmuSettings m_savedConfig;
	EeRegisters m_savedRegs;
};

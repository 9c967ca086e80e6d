#pragma once

// A small IOP bus for the processor tests: 2 MB of RAM seen four times in the first 8 MB (as on the
// console) and the hardware register image at 0x1f80xxxx; everything else reads 0 and drops writes.
// It stands in for the IOP memory map and records the addresses that loads read.

#include "IOP/R3000A.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace IopTestBus
{
constexpr u32 ramSize = 0x200000;
extern u8* const ram;          // the IOP memory block's RAM, which iopMemory points at
extern std::vector<u32> reads; // addresses of 8/16/32-bit reads that were not instruction fetches

void Clear();
// The bytes of a file at RAM offset 0.
void LoadProgram(const std::string& path);
u32 Word(u32 address);
void SetWord(u32 address, u32 value);
} // namespace IopTestBus

// Registers by index: 0-31 the GPRs, 32 HI, 33 LO, 34 + n COP0 register n (the register file's order).
constexpr u32 regHi = 32;
constexpr u32 regLo = 33;
constexpr u32 regCop0(u32 n)
{
	return 34 + n;
}
u32& IopReg(u32 index);

// The start of 64-byte slot n of a test program.
constexpr u32 IopSlot(u32 n)
{
	return 0x1000 + n * 0x40;
}

// Resets the IOP and the EE-side scheduling words, clears the bus and loads the program.
class IopCpuFixture : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	void Load(const char* program);
	// Runs the slot until the budget is spent (at least until it reaches its closing loop).
	s32 RunSlot(u32 slot, s32 eeCycles = 8 * 64);
	// Makes an interrupt due at the IOP's next event test (ICTRL, IMASK, IREG and Status set).
	void MakeInterruptDue();

private:
	std::array<IopEventHandler, 32> m_savedHandlers{};
};

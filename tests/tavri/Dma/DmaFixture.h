#pragma once

// The EE DMA channels against small stand-ins of the units they feed: path 3 of the GIF as a byte sink, VIF0 as a
// recorder of the words it is handed, and the IPU's own FIFOs. A test event loop runs each channel's handler when its
// delay has passed, as the EE event test does.

#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "IOP/R3000A.h"
#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DmaFakes
{
// One AppendData call of path 3: the bytes handed over.
struct Path3Part
{
	std::vector<u8> bytes;
};
std::vector<Path3Part>& Path3Parts();
// All bytes path 3 received, in order.
std::vector<u8> Path3Bytes();
// What CanDoPath3 answers.
extern bool path3Open;

// vif0Transfer calls: the first word and the word count, and what it answers (finishing, it advances channel 0
// by the quadwords it was handed, as VIF0 does).
struct Vif0Call
{
	const u32* words;
	u32 count;
};
std::vector<Vif0Call>& Vif0Calls();
extern bool vif0Finishes;

// The counts the GIF's MFIFO drain was handed by mfifoGifTransfer (recorded, then passed to the real one).
std::vector<u32>& GifMfifoCounts();
// The counts VIF1's MFIFO drain was handed (recorded only).
std::vector<u32>& Vif1MfifoCounts();
} // namespace DmaFakes

class DmaTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	static u8* Ram(u32 addr) { return eeMemory->Main + addr; }
	static u8* IopRam(u32 addr) { return iopMemory->Main + addr; }
	// A tag at a RAM address.
	static void PutTag(u32 addr, u32 id, u32 qwc, u32 tagAddr, bool irq = false);
	// n quadwords at a RAM address, each with its index + `first` in every word.
	static void PutData(u32 addr, u32 n, u32 first);
	// The marker bytes PutData writes, as path 3 would receive them.
	static std::vector<u8> Marks(u32 n, u32 first);

	// Runs the due DMA event sources in time order until none is pending or `limit` handlers have run;
	// returns the handlers run as "source@cycle". The SIF sources complete their channel as the event test
	// does; the IOP's events are left pending for the test to look at.
	static std::vector<std::string> RunEvents(int limit = 64);
	static bool Pending(u32 source) { return (cpuRegs.interrupt >> source) & 1; }
	static void WriteReg(u32 addr, u32 value);

	EmuSettings m_savedConfig;
	EeRegisters m_savedCpu;
	IopRegisters m_savedIop;
};

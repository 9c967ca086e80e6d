#pragma once

// The VIFs with EE memory and VU memory of their own, the VU program starts and waits recorded, and the GIF entry
// recorded (passed on to the real GIF unit, or refusing data when a test says so). A small event loop runs the VIF
// channels' handlers when their delay has passed, as the EE event test does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Config.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "Hw/Dma.h"
#include "Hw/EeHwRegs.h"
#include "Memory/EeMemory.h"
#include "VIF/Vif.h"
#include "VU/VuRegisters.h"

namespace VifFakes
{
// "vu0ExecMicro 40", "vu1StartMicro ffffffff", "vu1WaitMicro", ...
std::vector<std::string>& Calls();
// VU cycles a recorded wait or start runs.
extern u32 vuRunCycles;
// GIF transfers as {type, bytes}; gifAccept caps what the GIF takes of each (-1: everything, passed on).
struct GifCall
{
	u32 type;
	std::vector<u8> bytes;
};
std::vector<GifCall>& GifCalls();
extern s32 gifAccept;
} // namespace VifFakes

class VifTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;
	// The VIFs, the GIF, the DMA controller and the recorders back to their start (the settings stay).
	static void ResetMachine();

	static u8* Ram(u32 addr) { return eeMemory->Main + addr; }
	static void PutWords(u32 addr, const std::vector<u32>& words);
	static void PutTag(u32 addr, u32 id, u32 qwc, u32 tagAddr, bool irq = false, u32 w2 = 0, u32 w3 = 0);
	// Runs VIF idx over the words as one transfer; returns whether it took them all without a stall.
	static bool Run(int idx, const std::vector<u32>& words);
	// Starts channel idx with CHCR (STR added) and runs the VIF events until the channel completes or `limit`
	// handlers ran; returns the handlers run.
	static int RunChannel(int idx, u32 chcr, u32 madr, u32 qwc, u32 tadr, int limit = 200);
	static int RunEvents(int limit);
	static bool Pending(u32 source) { return (cpuRegs.interrupt >> source) & 1; }

	alignas(16) static inline u8 s_vuMemory[VuMemory::BlockSize];
	EmuSettings m_savedConfig;
	EeRegisters m_savedCpu;
};

// VIFcodes.
inline u32 VifCode(u32 cmd, u32 num = 0, u32 imm = 0, bool ibit = false)
{
	return (ibit ? 0x80000000u : 0) | (cmd << 24) | (num << 16) | imm;
}

#include "ConsoleCapture.h"
#include "GifStream.h"
#include "VifFixture.h"

#include "Hw/GifDma.h"

#include <functional>

using VifFakes::Calls;
using Strings = std::vector<std::string>;

namespace
{
// One VIFcode and what it leaves in the registers.
struct RegisterCase
{
	const char* name;
	int vif;
	u32 code;
	std::function<u32()> read;
	u32 expected;
};
} // namespace

TEST_F(VifTest, SettingCommandsWriteTheirRegisters)
{
	const RegisterCase cases[] = {
		{"STCYCL CL", 0, VifCode(0x01, 0, 0x0408), [] { return vifRegs(0).cycle.value.cl; }, 0x08},
		{"STCYCL WL", 1, VifCode(0x01, 0, 0x0408), [] { return vifRegs(1).cycle.value.wl; }, 0x04},
		{"BASE", 1, VifCode(0x03, 0, 0xFFFF), [] { return vifRegs(1).base.value; }, 0x3FF},
		{"ITOP", 0, VifCode(0x04, 0, 0x1234), [] { return vifRegs(0).itops.value; }, 0x234},
		{"STMOD", 1, VifCode(0x05, 0, 0x6), [] { return vifRegs(1).mode.value; }, 2},
		{"MARK value", 0, VifCode(0x07, 0, 0xBEEF), [] { return vifRegs(0).mark.value; }, 0xBEEF},
		{"MARK flag", 1, VifCode(0x07, 0, 1), [] { return u32(vifRegs(1).stat.value.MRK); }, 1},
		{"MSKPATH3 on", 1, VifCode(0x06, 0, 0x8000), [] { return vifRegs(1).mskpath3.value; }, 1},
		{"MSKPATH3 GIF M3P", 1, VifCode(0x06, 0, 0x8000), [] { return u32(gifUnit.stat.M3P); }, 1},
		{"NOP", 0, VifCode(0x00, 0x12, 0x3456), [] { return vifStates[0].cmd; }, 0},
		{"CODE", 1, VifCode(0x00, 0x12, 0x3456), [] { return vifRegs(1).code.value; }, 0x00123456},
	};
	for (const RegisterCase& c : cases)
	{
		SCOPED_TRACE(c.name);
		ResetMachine();
		EXPECT_TRUE(Run(c.vif, {c.code}));
		EXPECT_EQ(c.read(), c.expected);
		EXPECT_EQ(vifStates[c.vif].cmd, 0u);
	}
}

TEST_F(VifTest, OffsetClearsTheBufferSideAndRestartsTopsAtBase)
{
	VifRegisters& r = vifRegs(1);
	r.stat.value.DBF = 1;
	EXPECT_TRUE(Run(1, {VifCode(0x03, 0, 0x100), VifCode(0x02, 0, 0x480)}));
	EXPECT_EQ(r.ofst.value, 0x080u);
	EXPECT_EQ(r.tops.value, 0x100u);
	EXPECT_EQ(r.stat.value.DBF, 0u);
}

TEST_F(VifTest, TwoMscalsFlipTheDoubleBufferAndStartVu1AtImmTimesEight)
{
	VifRegisters& r = vifRegs(1);
	// BASE 0x100, OFST 0x80, then two MSCALs: the first one stops the transfer once the program started.
	EXPECT_FALSE(Run(1, {VifCode(0x03, 0, 0x100), VifCode(0x02, 0, 0x80), VifCode(0x14, 0, 0x10), 0}));
	EXPECT_EQ(r.top.value, 0x100u);
	EXPECT_EQ(r.tops.value, 0x180u);
	EXPECT_EQ(r.stat.value.DBF, 1u);
	EXPECT_FALSE(Run(1, {VifCode(0x14, 0, 0x20), 0}));
	EXPECT_EQ(r.top.value, 0x180u);
	EXPECT_EQ(r.tops.value, 0x100u);
	EXPECT_EQ(r.stat.value.DBF, 0u);
	EXPECT_EQ(Calls(), Strings({"vu1StartMicro 80", "vu1StartMicro 100"}));
}

TEST_F(VifTest, ProgramStartsWaitForARunningProgramAndChargeItsCycles)
{
	VifFakes::vuRunCycles = 50;
	VU0.VI[REG_VPU_STAT].UL[0] = 0x100; // VU1 runs
	vifRegs(1).itops.value = 0x2AB;
	EXPECT_FALSE(Run(1, {VifCode(0x14, 0, 4)}));
	EXPECT_EQ(Calls(), Strings({"vu1WaitMicro", "vu1StartMicro 20"}));
	EXPECT_EQ(vifRegs(1).itop.value, 0x2ABu);
	// 2 EE cycles per VU cycle waited; the start's 50 cycles stay pending on the VU.
	EXPECT_EQ(vifCycles, 100u);
	// The start's 50 cycles are covered by the 100 the transfer already costs.
	EXPECT_EQ(vu1Cycles, 0u);

	// MSCNT continues where the program stopped.
	Calls().clear();
	EXPECT_FALSE(Run(1, {VifCode(0x17)}));
	EXPECT_EQ(Calls(), Strings({"vu1StartMicro ffffffff"}));
}

TEST_F(VifTest, Vif0ItopOverrunIsReportedAndMasked)
{
	ConsoleCapture console;
	EXPECT_FALSE(Run(0, {VifCode(0x04, 0, 0x1FF), VifCode(0x14, 0, 2)}));
	EXPECT_TRUE(console.Contains(L"VIF0 ITOP overrun! 1ff"));
	EXPECT_EQ(vifRegs(0).itop.value, 0xFFu);
	EXPECT_EQ(Calls(), Strings({"vu0ExecMicro 10"}));
}

TEST_F(VifTest, FlusheOnVif0StallsWhenVu0StoppedAtAnMBit)
{
	VU0.VI[REG_VPU_STAT].UL[0] = 1;
	VU0.stateFlags = 2;
	EXPECT_FALSE(Run(0, {VifCode(0x10), 0}));
	EXPECT_TRUE(vifStates[0].stalled);
	EXPECT_TRUE(Calls().empty());
	VU0.stateFlags = 0;
	EXPECT_TRUE(Run(0, {VifCode(0x10)}));
	EXPECT_EQ(Calls(), Strings({"vu0WaitMicro"}));
}

TEST_F(VifTest, FlushWaitsForPath2AndResumesWithTheNextTransfer)
{
	for (const u32 flush : {0x11u, 0x13u})
	{
		SCOPED_TRACE(flush == 0x11 ? "FLUSH" : "FLUSHA");
		ResetMachine();
		gifUnit.paths[GIF_PATH_2].state = GIF_PATH_PACKED; // path 2 is in the middle of a packet
		EXPECT_FALSE(Run(1, {VifCode(flush), VifCode(0x07, 0, 5)}));
		EXPECT_EQ(vifRegs(1).stat.value.VGW, 1u);
		EXPECT_EQ(vifStates[1].cmd, flush);
		EXPECT_EQ(vifRegs(1).mark.value, 0u);

		gifUnit.paths[GIF_PATH_2].state = GIF_PATH_IDLE;
		EXPECT_TRUE(Run(1, {VifCode(0x07, 0, 5)}));
		EXPECT_EQ(vifRegs(1).stat.value.VGW, 0u);
		EXPECT_EQ(vifRegs(1).mark.value, 5u);
	}
}

TEST_F(VifTest, StmaskStrowAndStcolTakeTheirWordsAcrossTransfers)
{
	EXPECT_TRUE(Run(1, {VifCode(0x20), 0xF0F0F0F0, VifCode(0x30), 11, 12}));
	EXPECT_EQ(vifRegs(1).mask.value, 0xF0F0F0F0u);
	EXPECT_EQ(vifStates[1].cmd, 0x30u);
	EXPECT_TRUE(Run(1, {13, 14, VifCode(0x31), 21, 22, 23, 24}));
	const u32 row[4] = {11, 12, 13, 14}, col[4] = {21, 22, 23, 24};
	for (int i = 0; i < 4; ++i)
	{
		EXPECT_EQ(vifStates[1].row[i], row[i]);
		EXPECT_EQ(vifRegs(1).r[i].value, row[i]);
		EXPECT_EQ(vifStates[1].col[i], col[i]);
		EXPECT_EQ(vifRegs(1).c[i].value, col[i]);
	}
	EXPECT_EQ(vifStates[1].cmd, 0u);
}

TEST_F(VifTest, MpgUploadsNumPairsAtImmTimesEightAndNumZeroMeans512Words)
{
	struct
	{
		int vif;
		u32 imm, num;
		u32 words, address;
	} const cases[] = {{0, 0x10, 2, 4, 0x80}, {1, 0x7FF, 1, 2, 0x3FF8}, {1, 0, 0, 512, 0}, {0, 0, 0, 512, 0}};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(testing::Message() << "VIF" << c.vif << " imm " << c.imm << " num " << c.num);
		ResetMachine();
		std::vector<u32> words = {VifCode(0x4A, c.num, c.imm)};
		for (u32 i = 0; i < c.words; ++i)
			words.push_back(0x1000 + i);
		words.push_back(VifCode(0x07, 0, 9)); // the next command after the upload
		EXPECT_TRUE(Run(c.vif, words));
		const u32* micro = reinterpret_cast<const u32*>((c.vif ? VU1 : VU0).microMem + c.address);
		EXPECT_EQ(micro[0], 0x1000u);
		EXPECT_EQ(micro[c.words - 1], 0x1000u + c.words - 1);
		EXPECT_EQ(vifRegs(c.vif).mark.value, 9u);
	}
}

TEST_F(VifTest, AnMpgPastTheEndOfMicroMemoryWrapsToItsStart)
{
	ConsoleCapture console;
	// VIF0: 0x1F8 x 8 = 0xFC0, 32 words: 16 up to the end, 16 from address 0.
	std::vector<u32> words = {VifCode(0x4A, 16, 0x1F8)};
	for (u32 i = 0; i < 32; ++i)
		words.push_back(i + 1);
	EXPECT_TRUE(Run(0, words));
	const u32* micro = reinterpret_cast<const u32*>(VU0.microMem);
	EXPECT_EQ(micro[0xFC0 / 4], 1u);
	EXPECT_EQ(micro[0xFFC / 4], 16u);
	EXPECT_EQ(micro[0], 17u);
	EXPECT_EQ(micro[15], 32u);
	EXPECT_EQ(micro[16], 0u);
	// VU1's data memory right behind VU0's micro memory in the block is untouched.
	EXPECT_EQ(*reinterpret_cast<const u32*>(VU0.dataMem), 0u);
	EXPECT_TRUE(console.Contains(L"Vif0 MPG Split Overflow"));
}

TEST_F(VifTest, DirectHandsItsQuadwordsToGifPath2)
{
	GifStream packet;
	packet.AdTag(1, true).Ad(0x42, 0x1122334455667788ull);
	std::vector<u32> words = {VifCode(0x50, 0, 2)};
	words.insert(words.end(), packet.words.begin(), packet.words.end());
	EXPECT_TRUE(Run(1, words));
	ASSERT_EQ(VifFakes::GifCalls().size(), 1u);
	EXPECT_EQ(VifFakes::GifCalls()[0].type, u32(GIF_TRANS_DIRECT));
	EXPECT_EQ(VifFakes::GifCalls()[0].bytes.size(), 32u);
	EXPECT_EQ(std::memcmp(VifFakes::GifCalls()[0].bytes.data(), packet.Data(), 32), 0);
	EXPECT_TRUE(gifUnit.paths[GIF_PATH_2].IsDone());
	EXPECT_EQ(vifStates[1].cmd, 0u);
}

TEST_F(VifTest, ADirectThePathCannotTakeStallsWithVgwAndResumes)
{
	VifFakes::gifAccept = 16; // one quadword now
	std::vector<u32> words = {VifCode(0x51, 0, 2), 1, 2, 3, 4, 5, 6, 7, 8};
	EXPECT_FALSE(Run(1, words));
	EXPECT_EQ(vifRegs(1).stat.value.VGW, 1u);
	EXPECT_EQ(vifStates[1].tagSize, 4u);
	EXPECT_EQ(VifFakes::GifCalls()[0].type, u32(GIF_TRANS_DIRECTHL));
	VifFakes::gifAccept = 0x7FFFFFFF;
	EXPECT_TRUE(Run(1, {5, 6, 7, 8}));
	EXPECT_EQ(vifStates[1].cmd, 0u);
	EXPECT_EQ(vifRegs(1).stat.value.VGW, 0u);

	// DIRECT with imm 0 expects 65536 quadwords.
	EXPECT_TRUE(Run(1, {VifCode(0x50, 0, 0), 1, 2, 3, 4}));
	EXPECT_EQ(vifStates[1].tagSize, 0x40000u - 4);
}

TEST_F(VifTest, UnknownCodesStopTheVifWithEr1UnlessMe1MasksThem)
{
	const u32 vif0Unknown[] = {0x02, 0x03, 0x06, 0x11, 0x13, 0x50, 0x51, 0x08, 0x67};
	for (const u32 code : vif0Unknown)
	{
		SCOPED_TRACE(code);
		ResetMachine();
		ConsoleCapture console;
		EXPECT_FALSE(Run(0, {VifCode(code), VifCode(0x07, 0, 3)}));
		EXPECT_EQ(vifRegs(0).stat.value.ER1, 1u);
		EXPECT_EQ(vifRegs(0).mark.value, 0u);
		EXPECT_TRUE(console.Contains(wxString::Format(L"Vif0: Unknown VifCmd! [%x]", code)));

		ResetMachine();
		vifRegs(0).err.value.ME1 = 1;
		EXPECT_TRUE(Run(0, {VifCode(code), VifCode(0x07, 0, 3)}));
		EXPECT_EQ(vifRegs(0).mark.value, 3u);
	}
	// VIF1 knows its own codes but not the gaps.
	EXPECT_FALSE(Run(1, {VifCode(0x7B), 0}));
	EXPECT_EQ(vifRegs(1).stat.value.ER1, 1u);
}

TEST_F(VifTest, AnIBitStopsTheTransferAfterItsCommandExceptOnMarkAndWithTheStallHack)
{
	// NOP with the i-bit: the transfer stops right after it, the VIF interrupt is pending and VIS is set.
	EXPECT_FALSE(Run(1, {VifCode(0x00, 0, 0, true), VifCode(0x07, 0, 1)}));
	EXPECT_EQ(vifStates[1].irq, 1u);
	EXPECT_EQ(vifRegs(1).stat.value.VIS, 1u);
	EXPECT_EQ(vifRegs(1).mark.value, 0u);

	// MARK with the i-bit: counted, no VIS.
	ResetMachine();
	EXPECT_FALSE(Run(0, {VifCode(0x07, 0, 4, true), VifCode(0x01, 0, 0x0101)}));
	EXPECT_EQ(vifStates[0].irq, 1u);
	EXPECT_EQ(vifRegs(0).stat.value.VIS, 0u);
	EXPECT_EQ(vifRegs(0).mark.value, 4u);

	// The i-bit of a command with data counts once the data are in.
	ResetMachine();
	EXPECT_FALSE(Run(1, {VifCode(0x20, 0, 0, true), 0x55}));
	EXPECT_EQ(vifStates[1].irq, 1u);
	EXPECT_EQ(vifRegs(1).mask.value, 0x55u);

	// ERR.MII masks i-bit interrupts; the stall hack keeps the loop going.
	for (const bool hack : {false, true})
	{
		ResetMachine();
		if (hack)
			EmuConfig.Gamefixes.VIF1StallHack = true;
		else
			vifRegs(1).err.value.MII = 1;
		Run(1, {VifCode(0x00, 0, 0, true), VifCode(0x07, 0, 2)});
		EXPECT_EQ(vifRegs(1).mark.value, 2u) << (hack ? "stall hack" : "MII");
		EXPECT_EQ(vifStates[1].irq, hack ? 1u : 0u);
	}
}

TEST_F(VifTest, AFlushChargeNeverTakesTheDelayBelowZero)
{
	// The program started 20 words ago (10 cycles covered) and 3 VU cycles are pending: a charge of -7 on a
	// delay of 2.
	vifStates[1].packetSize = 10;
	packetSizeOnVu = 30;
	vu1Cycles = 3;
	vifCycles = 2;
	vifChargeVuCycles(1);
	EXPECT_EQ(vifCycles, 0u);
	EXPECT_EQ(vu1Cycles, 0u);

	// Within the delay the charge applies: 12 + 3 - 10.
	vifStates[1].packetSize = 10;
	vu1Cycles = 3;
	vifCycles = 12;
	vifChargeVuCycles(1);
	EXPECT_EQ(vifCycles, 5u);

	// Started in an earlier block: the whole pending count.
	vifStates[1].packetSize = 40;
	vu1Cycles = 3;
	vifChargeVuCycles(1);
	EXPECT_EQ(vifCycles, 8u);
}

TEST_F(VifTest, MscalfWaitsForPaths1And2BeforeItStartsTheProgram)
{
	gifUnit.paths[GIF_PATH_1].state = GIF_PATH_REGLIST;
	EXPECT_FALSE(Run(1, {VifCode(0x15, 0, 3), 0}));
	EXPECT_EQ(vifRegs(1).stat.value.VGW, 1u);
	EXPECT_EQ(vifStates[1].cmd, 0x15u);
	EXPECT_TRUE(Calls().empty());
	gifUnit.paths[GIF_PATH_1].state = GIF_PATH_IDLE;
	EXPECT_FALSE(Run(1, {0, 0}));
	EXPECT_EQ(Calls(), Strings({"vu1StartMicro 18"}));
	EXPECT_EQ(vifRegs(1).stat.value.VGW, 0u);
}

TEST_F(VifTest, ClearingMskpath3RestartsAWaitingGifChannel)
{
	// The GIF channel runs with its last block gone and its chain ended: clearing the mask completes it.
	DmaChannelRegs& gif = dmaChannelRegs(DmaGif);
	gif.chcr = ChcrStr;
	gif.qwc = 0;
	gifDmaState.done = 1;
	eeHw32(DMAC_STAT) = 1u << (DmaGif + 16);
	EXPECT_TRUE(Run(1, {VifCode(0x06, 0, 0x8000), VifCode(0x06, 0, 0)}));
	EXPECT_EQ(gif.chcr & ChcrStr, 0u);
	EXPECT_NE(eeHw32(DMAC_STAT) & (1u << DmaGif), 0u);
	EXPECT_EQ(gifUnit.stat.M3P, 0u);

	// With the controller disabled the restart waits 64 cycles.
	ResetMachine();
	gif.chcr = ChcrStr;
	gif.qwc = 4;
	eeHw32(DMAC_CTRL) = 0;
	ConsoleCapture console;
	EXPECT_TRUE(Run(1, {VifCode(0x06, 0, 0)}));
	EXPECT_TRUE(console.Contains(L"gs dma masked, re-scheduling..."));
	EXPECT_TRUE(Pending(eeEventGifDma));
	EXPECT_EQ(cpuRegs.eCycle[eeEventGifDma], 64);
}

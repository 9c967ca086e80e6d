#include "KestinTestSupport.h"

#include "DeviceList.h"
#include "Kestin.h"
#include "PadState.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace Kestin;
using KestinTest::Bytes;

// A savestate block written by hand: port 0 with slot 2 active; slot 0 analog, locked, in configuration mode with
// both motors mapped and running, slot 1 as reset, slot 2 in pressure mode with a button mask, slot 3 as reset; a
// 0x42 transfer in progress.
const Bytes GoldenBlock = {
	0x50, 0x61, 0x64, 0x4D, 0x6F, 0x64, 0x65, 0x00, // "PadMode"
	0x02, 0x00, 0x00, 0x00,                         // version 2
	0x00, 0x02,                                     // port 0, active slot 2
	// slot 0
	0x73, 0x03, 0x01, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x03, 0x04, 0x10, 0xFF, 0xC8, 0xFF,
	// slot 1
	0x41, 0x00, 0x00, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	// slot 2
	0x79, 0x00, 0x00, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	// slot 3
	0x41, 0x00, 0x00, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	// the transfer: port 0, slot 2, at byte 3 of a 9-byte 0x42 reply
	0x00, 0x02, 0x03, 0x42, 0x09, 0x00, 0xF3, 0x73, 0x5A, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 // padding
};

Bytes Save()
{
	Bytes block(FreezeBlockSize, 0xEE);
	freezeData data = {FreezeBlockSize, reinterpret_cast<int8_t*>(block.data())};
	EXPECT_EQ(Freeze(FreezeMode_Save, &data), 0);
	return block;
}

int32_t Load(Bytes block)
{
	freezeData data = {static_cast<int32_t>(block.size()), reinterpret_cast<int8_t*>(block.data())};
	return Freeze(FreezeMode_Load, &data);
}

void SetGoldenState()
{
	PadState& slot0 = g_pads[0][0];
	slot0.mode = PadMode_Analog;
	slot0.modeLock = 3;
	slot0.configMode = 1;
	slot0.vibrate[1] = 0x00;
	slot0.vibrate[2] = 0x01;
	slot0.smallMotorPosition = 3;
	slot0.largeMotorPosition = 4;
	slot0.largeMotorLastSent = 0x10;
	slot0.smallMotorLastSent = 0xFF;
	slot0.largeMotor = 0xC8;
	slot0.smallMotor = 0xFF;
	g_pads[0][2].mode = PadMode_Pressure;
	g_pads[0][2].buttonMask[0] = 0x3F;
	g_pads[0][2].buttonMask[1] = 0x00;
	g_activeSlot[0] = 2;
	const uint8_t reply[] = {0xF3, 0x73, 0x5A, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F};
	g_query = {};
	g_query.slot = 2;
	g_query.currentByte = 3;
	g_query.command = 0x42;
	g_query.numBytes = 9;
	std::memcpy(g_query.reply, reply, sizeof(reply));
}

TEST(KestinFreeze, SavesTheGoldenBlockAndLoadsItBack)
{
	Init(3);
	SetGoldenState();
	ASSERT_EQ(Save(), GoldenBlock);

	Init(3); // everything as reset
	for (auto& port : g_pads)
		for (PadState& pad : port)
			pad.largeMotor = pad.smallMotor = 0x55;
	g_query = {};
	g_activeSlot[0] = 0;
	ASSERT_EQ(Load(GoldenBlock), 0);
	EXPECT_EQ(g_pads[0][0].largeMotor, 0xC8);
	EXPECT_EQ(g_pads[0][2].mode, PadMode_Pressure);
	EXPECT_EQ(g_activeSlot[0], 2);
	EXPECT_EQ(g_query.currentByte, 3);
	EXPECT_EQ(g_pads[1][0].largeMotor, 0) << "every motor of the other port is stopped";
	g_freezePort = 0;
	EXPECT_EQ(Save(), GoldenBlock) << "saving again gives the same bytes";
	// The loaded transfer goes on where it was: byte 4 of the reply, then the sticks.
	EXPECT_EQ(PadPoll(0), 0xFF);
	EXPECT_EQ(PadPoll(0), 0x7F);
}

TEST(KestinFreeze, SizeModeAndUnknownModes)
{
	freezeData data = {0, nullptr};
	EXPECT_EQ(Freeze(FreezeMode_Size, &data), 0);
	EXPECT_EQ(data.size, 140);
	EXPECT_EQ(Freeze(3, &data), -1);
	EXPECT_EQ(Freeze(-1, &data), -1);
}

TEST(KestinFreeze, SavesAlternatePortsOnlyWhileBothAreInitialized)
{
	Init(1);
	EXPECT_EQ(Save()[12], 0);
	EXPECT_EQ(Save()[12], 0) << "port 2 is not initialized";
	Init(2);
	const uint8_t ports[] = {Save()[12], Save()[12], Save()[12], Save()[12]};
	EXPECT_EQ(ports[0], ports[2]);
	EXPECT_EQ(ports[1], ports[3]);
	EXPECT_NE(ports[0], ports[1]);
	Shutdown();
	Init(2);
	EXPECT_EQ(Save()[12], 1);
	EXPECT_EQ(Save()[12], 1) << "only port 2 is initialized";
}

TEST(KestinFreeze, LoadStopsAtTheFirstSlotWithoutAMode)
{
	Init(3);
	Bytes block = GoldenBlock;
	block[14 + 2 * 19] = 0x00; // slot 2's mode
	for (int slot = 0; slot < 4; ++slot)
		g_pads[0][slot].modeLock = 0x77;
	ASSERT_EQ(Load(block), 0);
	EXPECT_EQ(g_pads[0][0].modeLock, 3);
	EXPECT_EQ(g_pads[0][1].modeLock, 0);
	EXPECT_EQ(g_pads[0][2].modeLock, 0x77) << "slot 2 and after are left as they were";
	EXPECT_EQ(g_pads[0][3].modeLock, 0x77);
	EXPECT_EQ(g_pads[0][2].mode, PadMode_Digital);
}

struct BadBlock
{
	const char* name;
	size_t offset; // the byte changed, or the size for a short block
	uint8_t value;
	bool shorten;
};

void PrintTo(const BadBlock& c, std::ostream* out)
{
	*out << c.name;
}

class KestinFreezeRefused : public testing::TestWithParam<BadBlock>
{
};

// A block of another size, version or magic, or for a port that does not exist, only stops the motors.
TEST_P(KestinFreezeRefused, OnlyStopsTheMotors)
{
	const BadBlock& c = GetParam();
	Init(3);
	Bytes block = GoldenBlock;
	if (c.shorten)
		block.resize(c.offset);
	else
		block[c.offset] = c.value;
	g_pads[0][1].largeMotor = 9;
	g_pads[0][1].modeLock = 0x77;
	ASSERT_EQ(Load(block), 0);
	EXPECT_EQ(g_pads[0][1].largeMotor, 0);
	EXPECT_EQ(g_pads[0][1].modeLock, 0x77);
	EXPECT_EQ(g_pads[0][0].mode, PadMode_Digital);
}

INSTANTIATE_TEST_SUITE_P(Kestin, KestinFreezeRefused,
						 testing::Values(BadBlock{"Short", 139, 0, true}, BadBlock{"Magic", 3, 'X', false},
										 BadBlock{"Version", 8, 3, false}, BadBlock{"Port", 12, 2, false}),
						 [](const testing::TestParamInfo<BadBlock>& info) { return std::string(info.param.name); });

// A transfer whose length passes its reply buffer is not taken: it would stream bytes from beyond it.
TEST(KestinFreeze, ATransferLongerThanItsBufferIsNotLoaded)
{
	Init(3);
	Bytes block = GoldenBlock;
	block[90 + 4] = 200; // the reply length
	g_query.command = 0x40;
	ASSERT_EQ(Load(block), 0);
	EXPECT_EQ(g_query.command, 0x40);
	EXPECT_EQ(g_pads[0][0].mode, PadMode_Analog) << "the pads are still restored";
}
} // namespace

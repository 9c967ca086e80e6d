/*
 * Sends byte transfers to the emulated pad and compares the whole reply with the bytes expected of
 * a console pad. A table of cases gives settings, transfers and, where needed, input values; one
 * parameterised test writes the settings into the plug-in's globals, initialises it, selects port
 * and slot and runs the transfers. Their order matters because the pad keeps its mode between
 * transfers: a case enters configuration mode, changes something, leaves it and reads again. Plain
 * tests after the table cover slot selection, the multitap query and the older read call.
 */
#include "KestinTestSupport.h"

#include "DeviceList.h"
#include "Kestin.h"
#include "PadState.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
using namespace Kestin;
using KestinTest::Bytes;
using KestinTest::Transfer;

struct Step
{
	// One byte shorter than the answer, because the answer also holds what starting the transfer
	// returned: four bytes sent give five to compare.
	Bytes sent;
	Bytes answered; // PADstartPoll's answer first
};

// Transfers that put a DualShock 2 into configuration mode, analog mode (locked) and pressure mode, and back out.
const Step EnterConfigDigital = {{0x43, 0x00, 0x01, 0, 0, 0, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF, 0, 0, 0, 0, 0}};
// The reply to 0x43 still has the form of the mode the pad is in, so an analog pad answers with
// 0x73 and four stick bytes at 0x7F, where EnterConfigDigital gets 0x41 and zeros.
const Step EnterConfigAnalog = {{0x43, 0x00, 0x01, 0, 0, 0, 0, 0},
								{0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F}};
const Step SetAnalogLocked = {{0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}};
// The mask FF FF 03 has 18 bits set, one for each byte of the full reply: two of buttons, four of
// sticks and twelve of pressures. Later reads then answer 0x79, whose low digit 9 counts pairs of
// bytes.
const Step SetPressure = {{0x4F, 0x00, 0xFF, 0xFF, 0x03, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0x5A}};
const Step ExitConfig = {{0x43, 0x00, 0x00, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A}, {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}};
const Step ReadDigital = {{0x42, 0, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF, 0}};
const Step ReadAnalog = {{0x42, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F}};

struct Input
{
	ButtonSum::Index index;
	// Signed: the two ends of PadX press opposite directions. In the digital case PadX at -255
	// clears 0x80 (left) and Start at 1 clears 0x08, which turns 0xFF into 0x77, while Cross
	// clears 0x40 of the second byte and gives 0xBF.
	int32_t value;
};

struct ProtocolCase
{
	const char* name;
	std::vector<Step> steps = {};
	std::vector<Input> input = {}; // the pad's input, set before the last step
	int32_t padType = PadType_DualShock2;
	// Makes a guitar report 0x03 as its model, as a DualShock 2 does, instead of 0x01.
	bool guitarHero2 = false;
	bool autoAnalog = false;
	// Cancels autoAnalog when set: the same first read is then expected as 0x41 instead of 0x73.
	bool identified = false;
	bool multitap = false;
	// Counts from 1, while slot counts from 0. The test subtracts 1 from the port to index the
	// arrays and adds 1 to the slot for PadSetSlot.
	int port = 1;
	int slot = 0;
	int smallMotor = -1; // the pad's motor values after the steps; -1: not checked
	// The mapped data byte 0xC8 is expected here unchanged as 200, while the small motor's 0x01
	// becomes 0xFF. With no mapping both stay 0.
	int largeMotor = -1;
};

// Test names show the case's name, not its bytes.
void PrintTo(const ProtocolCase& c, std::ostream* out)
{
	*out << c.name;
}

class PadProtocol : public testing::TestWithParam<ProtocolCase>
{
};

TEST_P(PadProtocol, AnswersEveryByteAsTheConsolesPad)
{
	const ProtocolCase& c = GetParam();
	// Loaded before the case's values are written, so that loading can't overwrite them.
	LoadSettingsOnce();
	const int port = c.port - 1;
	g_settings.padType[port][c.slot] = c.padType;
	g_settings.guitarHero2 = c.guitarHero2;
	g_settings.autoAnalog[port][c.slot] = c.autoAnalog;
	g_settings.multitap[port] = c.multitap;
	g_hostIdentified = c.identified;
	ASSERT_EQ(Init(3), 0);
	UpdatePadEnabledFlags();
	ASSERT_EQ(PadSetSlot(static_cast<uint8_t>(c.port), static_cast<uint8_t>(c.slot + 1)), 1);
	for (size_t i = 0; i < c.steps.size(); ++i)
	{
		// The input waits for the last transfer because shared steps such as EnterConfigDigital
		// expect a pad at rest, with both button bytes 0xFF.
		if (i + 1 == c.steps.size())
			for (const Input& input : c.input)
				g_pads[port][c.slot].sum.value[input.index] = input.value;
		EXPECT_EQ(Transfer(c.port, c.steps[i].sent), c.steps[i].answered) << "transfer " << i;
	}
	if (c.smallMotor >= 0)
	{
		EXPECT_EQ(g_pads[port][c.slot].smallMotor, c.smallMotor);
	}
	if (c.largeMotor >= 0)
	{
		EXPECT_EQ(g_pads[port][c.slot].largeMotor, c.largeMotor);
	}
}

const Bytes Zeros7 = {0, 0, 0, 0, 0, 0, 0};
// The parameters are taken by value, so inserting the command in front leaves Zeros7 as it is.
// With the default the transfer has eight bytes, enough to fetch a full configuration reply.
Bytes Command(uint8_t command, Bytes parameters = Zeros7)
{
	parameters.insert(parameters.begin(), command);
	return parameters;
}

// Stick bytes are 127 plus half the value rounded up, clamped: LeftX 100 gives 127 + 50 = 177
// (0xB1), 255 gives 0xFF, and both -255 and -300 give 0. The pressure bytes run right, left, up,
// down, triangle, circle, cross, square, L1, R1, L2, R2, so PadX 128 lands in the first as 0x80,
// PadY -64 in the third as 0x40, Cross 200 in the seventh as 0xC8 and R2 in the last. Case names
// become test names, so they must be unique and valid in an identifier.
INSTANTIATE_TEST_SUITE_P(
	Kestin, PadProtocol,
	testing::Values(
		// Data reads in the three modes; bytes past the reply answer 0.
		ProtocolCase{.name = "DigitalReadThenZerosPastTheEnd",
					 .steps = {{{0x42, 0, 0, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF, 0, 0}}}},
		ProtocolCase{.name = "DigitalButtonsAreActiveLow",
					 .steps = {{{0x42, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0x77, 0xBF}}},
					 .input = {{ButtonSum::Cross, 255}, {ButtonSum::PadX, -255}, {ButtonSum::Start, 1}}},
		ProtocolCase{
			.name = "AnalogSticksCentreAt127AndClamp",
			.steps = {EnterConfigDigital,
					  SetAnalogLocked,
					  ExitConfig,
					  {{0x42, 0, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0x73, 0x5A, 0xDF, 0xFF, 0xFF, 0x00, 0xB1, 0x00, 0}}},
			.input = {{ButtonSum::RightX, 255},
					  {ButtonSum::RightY, -255},
					  {ButtonSum::LeftX, 100},
					  {ButtonSum::LeftY, -300},
					  {ButtonSum::PadX, 1}}},
		ProtocolCase{
			.name = "PressureModeSendsTwelvePressures",
			.steps = {EnterConfigDigital,
					  SetPressure,
					  ExitConfig,
					  {Command(0x42, Bytes(20, 0)),
					   {0xFF, 0x79, 0x5A, 0xCF, 0xBD, 0x7F, 0x7F, 0x7F, 0x7F, 0x80, 0x00,
						0x40, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00}}},
			.input = {{ButtonSum::Cross, 200}, {ButtonSum::PadX, 128}, {ButtonSum::PadY, -64}, {ButtonSum::R2, 7}}},
		// Configuration commands.
		ProtocolCase{
			.name = "Config40",
			.steps = {{Command(0x40, {0, 0, 0, 0, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0x02, 0, 0, 0x5A, 0}}}},
		ProtocolCase{.name = "MaskInDigitalMode", .steps = {{Command(0x41), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}}}},
		ProtocolCase{.name = "MaskInAnalogMode",
					 .steps = {EnterConfigDigital,
							   SetAnalogLocked,
							   {Command(0x41), {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0x03, 0, 0, 0x5A}}}},
		ProtocolCase{
			.name = "MaskSetBy4FIsReportedBy41",
			.steps = {EnterConfigDigital,
					  {Command(0x4F, {0x00, 0x3F, 0x00, 0x01, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0x5A}},
					  {Command(0x41), {0xFF, 0xF3, 0x5A, 0x3F, 0x00, 0x03, 0, 0, 0x5A}},
					  ExitConfig,
					  ReadAnalog}},
		ProtocolCase{.name = "ModelDualShock2Digital",
					 .steps = {{Command(0x45), {0xFF, 0xF3, 0x5A, 0x03, 0x02, 0x00, 0x02, 0x01, 0x00}}}},
		ProtocolCase{.name = "ModelDualShock2Analog",
					 .steps = {EnterConfigDigital,
							   SetAnalogLocked,
							   {Command(0x45), {0xFF, 0xF3, 0x5A, 0x03, 0x02, 0x01, 0x02, 0x01, 0x00}}}},
		ProtocolCase{.name = "ModelGuitar",
					 .steps = {{Command(0x45), {0xFF, 0xF3, 0x5A, 0x01, 0x02, 0x00, 0x02, 0x01, 0x00}}},
					 .padType = PadType_Guitar},
		ProtocolCase{.name = "ModelGuitarWithGuitarHero2Hack",
					 .steps = {{Command(0x45), {0xFF, 0xF3, 0x5A, 0x03, 0x02, 0x00, 0x02, 0x01, 0x00}}},
					 .padType = PadType_Guitar,
					 .guitarHero2 = true},
		ProtocolCase{.name = "Query46Parameter0",
					 .steps = {{Command(0x46), {0xFF, 0xF3, 0x5A, 0, 0, 0x01, 0x02, 0x00, 0x0A}}}},
		ProtocolCase{
			.name = "Query46Parameter1",
			.steps = {{Command(0x46, {0x00, 0x01, 0, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0x01, 0x01, 0x01, 0x14}}}},
		ProtocolCase{.name = "Query47", .steps = {{Command(0x47), {0xFF, 0xF3, 0x5A, 0, 0, 0x02, 0x00, 0x01, 0x00}}}},
		ProtocolCase{.name = "Query4CParameter1PutsSevenInByte6",
					 .steps = {{Command(0x4C, {0x00, 0x01, 0, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0x07, 0, 0}}}},
		ProtocolCase{.name = "Query4CParameter0PutsFourInByte6",
					 .steps = {{Command(0x4C, {0x00, 0x00, 0, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0x04, 0, 0}}}},
		ProtocolCase{.name = "Query4CParameter2LeavesItUnfinished",
					 .steps = {{Command(0x4C, {0x00, 0x02, 0x01, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}}}},
		ProtocolCase{.name = "UnknownCommandAnswersF3ThenZeros", .steps = {{{0x48, 0, 0, 0}, {0xFF, 0xF3, 0, 0, 0}}}},
		// Vibration: 0x4D maps transfer bytes to the motors and answers the old map; 0x42 then drives them.
		ProtocolCase{.name = "VibrationMappingThenMotorValues",
					 .steps = {{Command(0x4D, {0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
								{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
							   {Command(0x4D, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
								{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
							   {{0x42, 0x00, 0x01, 0xC8}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF}}},
					 .smallMotor = 0xFF,
					 .largeMotor = 200},
		ProtocolCase{.name = "UnmappedMotorsStayOff",
					 .steps = {{{0x42, 0x00, 0x01, 0xC8}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF}}},
					 .smallMotor = 0,
					 .largeMotor = 0},
		ProtocolCase{.name = "Mode44ZeroGoesDigital",
					 .steps = {EnterConfigDigital,
							   SetAnalogLocked,
							   {Command(0x44, {0x00, 0x00, 0x02, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}},
							   ExitConfig,
							   ReadDigital}},
		// Pad types and slots.
		ProtocolCase{
			.name = "SetMaskOnAGuitarIsIgnored",
			.steps = {{{0x43, 0x00, 0x01, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0x7F, 0xFF, 0, 0}},
					  {Command(0x4F, {0x00, 0xFF, 0xFF, 0x03, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0x5A}},
					  ExitConfig,
					  {{0x42, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0x7F, 0xFF}}},
			.padType = PadType_Guitar},
		ProtocolCase{.name = "GuitarHoldsLeft",
					 .steps = {{{0x42, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0x7F, 0xFF}}},
					 .padType = PadType_Guitar},
		ProtocolCase{.name = "UnpluggedPadAnswersNothing",
					 .steps = {{{0x42, 0, 0}, {0x00, 0x00, 0x00, 0x00}}},
					 .padType = PadType_Unplugged},
		ProtocolCase{.name = "SecondSlotWithoutMultitapAnswersNothing",
					 .steps = {{{0x42, 0, 0}, {0x00, 0x00, 0x00, 0x00}}},
					 .slot = 1},
		ProtocolCase{.name = "MultitapSlot",
					 .steps = {{{0x42, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0xFF, 0xBF}}},
					 .input = {{ButtonSum::Cross, 255}},
					 .multitap = true,
					 .port = 2,
					 .slot = 3},
		// Auto Analog: only while the host has not identified the plug-in.
		ProtocolCase{.name = "AutoAnalogStartsAnalog", .steps = {ReadAnalog}, .autoAnalog = true},
		ProtocolCase{.name = "AutoAnalogKeepsAnalogThrough44",
					 .steps = {EnterConfigAnalog,
							   {Command(0x44, {0x00, 0x00, 0x00, 0, 0, 0, 0}), {0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}},
							   ExitConfig,
							   ReadAnalog},
					 .autoAnalog = true},
		ProtocolCase{.name = "AutoAnalogIgnoredByAnIdentifyingHost",
					 .steps = {ReadDigital},
					 .autoAnalog = true,
					 .identified = true}),
	[](const testing::TestParamInfo<ProtocolCase>& info) { return std::string(info.param.name); });

TEST(PadProtocolSlots, SetSlotTakesPortsOneTwoAndSlotsOneToFour)
{
	EXPECT_EQ(PadSetSlot(2, 4), 1);
	// The call counts slots from 1 and the stored index from 0: slot 4 of port 2 is kept as 3 at
	// index 1.
	EXPECT_EQ(g_activeSlot[1], 3);
	// The first pair is spelled out so that the element type can be deduced for the bare braces
	// after it.
	for (auto [port, slot] : {std::pair{2, 5}, {2, 0}, {0, 1}, {3, 1}})
	{
		EXPECT_EQ(PadSetSlot(static_cast<uint8_t>(port), static_cast<uint8_t>(slot)), 0) << port << " " << slot;
		// A refused call must leave the earlier choice in place, here slot index 3.
		EXPECT_EQ(g_activeSlot[1], 3);
	}
}

TEST(PadProtocolSlots, QueryMultitapAnswersTheSetting)
{
	LoadSettingsOnce();
	g_settings.multitap[1] = 1;
	EXPECT_EQ(PadQueryMultitap(1), 0);
	EXPECT_EQ(PadQueryMultitap(2), 1);
	EXPECT_EQ(PadQueryMultitap(3), 0);
}

TEST(PadProtocolSlots, OlderInterfaceReadFillsSevenBytes)
{
	LoadSettingsOnce();
	Init(3);
	UpdatePadEnabledFlags();
	g_pads[0][0].mode = PadMode_Analog;
	g_pads[0][0].sum.value[ButtonSum::Circle] = 255;
	g_pads[0][0].sum.value[ButtonSum::RightX] = 255;
	g_pads[0][0].sum.value[ButtonSum::LeftX] = -255;
	uint8_t record[16];
	// The filler 0xEE shows how far the call writes: it has to survive from the eighth byte on.
	std::fill(std::begin(record), std::end(record), 0xEE);
	EXPECT_EQ(ReadPort(1, record), 0);
	// Circle clears 0x20 of the second button byte (0xDF). Then come right X at 0xFF, right Y at
	// rest and left X at 0; the seven bytes end there, so left Y is not among them.
	EXPECT_EQ(Bytes(record, record + 16),
			  (Bytes{0x07, 0x5A, 0xFF, 0xDF, 0xFF, 0x7F, 0x00, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
}
} // namespace

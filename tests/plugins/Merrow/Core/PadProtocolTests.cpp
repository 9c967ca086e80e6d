// The pad protocol with fake input: replies by command, the modes, the motor mapping and the answers past a
// reply's end.

#include "MerrowTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace Merrow;
using namespace MerrowTest;

// Sends whole transfers to the two ports and compares each answered byte, with fake controllers
// and keys behind the pads. Modes, motor positions and the last reply stay in the plug-in between
// transfers, so within a test the order of transfers is part of what is checked. In the compared
// lists, index 0 is the answer to the start of the poll, index 1 the mode and index 2 is 0x5A,
// with the data after it. One test calls the axis conversion directly, with no plug-in opened.
class MerrowProtocol : public MerrowFixture
{
};

TEST_F(MerrowProtocol, WithoutASettingsFileEveryBindingIsNoneAndPollsAnswerReleased)
{
	m_input->joysticks = 1;
	m_input->states[0].axes[0] = -128; // a NONE stick stays centred whatever the first controller does
	ASSERT_EQ(Open(nullptr), 0);
	for (int pad = 0; pad < PadCount; ++pad)
		for (int i = 0; i < ControlCount; ++i)
			EXPECT_EQ(g_bindings.code[pad][i], CodeNone) << pad << " " << i;
	EXPECT_EQ(Poll42(1, 3), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
	EXPECT_EQ(Poll42(2, 3), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
	Transfer(1, {0x44, 0x00, 0x01, 0x00, 0, 0, 0, 0});
	// Analog mode 0x73 has three words, so the two button bytes are followed by four stick bytes,
	// each at the centre 0x7F.
	EXPECT_EQ(Poll42(1, 7), (Bytes{0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F}));
	EXPECT_EQ(m_input->keyboardReads, 0) << "no binding reads nothing";
}

TEST_F(MerrowProtocol, CommandsAnswerTheirReplies)
{
	struct Case
	{
		const char* what;
		// The answers are one longer than the bytes sent, since the start of the poll answers too.
		Bytes sent, answers;
	};
	// The rows run in this order on one pad and depend on it: 0x42 answers mode 0xF3 only between
	// the rows that enter and leave configuration, and 0x79 only after the 0x4F row, which turns
	// on both analog and pressure. Moving a row changes what the later ones must expect.
	const Case cases[] = {
		{"0x40", {0x40, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x00, 0x5A}},
		{"0x41", {0x41, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0x03, 0x00, 0x00, 0x5A}},
		{"0x44", {0x44, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
		{"0x45 digital", {0x45, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x03, 0x02, 0x00, 0x02, 0x01, 0x00}},
		{"0x46", {0x46, 0, 2, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
		{"0x46 0", {0x46, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}},
		{"0x46 1", {0x46, 0, 1, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x01, 0x01, 0x14}},
		{"0x47", {0x47, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00}},
		{"0x4C 0", {0x4C, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}},
		{"0x4C 1", {0x4C, 0, 1, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00}},
		{"0x4C 2", {0x4C, 0, 2, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00}},
		{"0x4C 7", {0x4C, 0, 7, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00}},
		{"0x4D",
		 {0x4D, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
		 {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
		{"0x43 enters", {0x43, 0, 1, 0}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF}},
		{"0x43 in configuration", {0x43, 0, 1, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0x00, 0x00}},
		{"0x42 in configuration", {0x42, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0xFF, 0xFF}},
		{"0x43 leaves", {0x43, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0xFF, 0xFF}},
		{"0x42 after", {0x42, 0, 0, 0}, {0xFF, 0x41, 0x5A, 0xFF, 0xFF}},
		{"0x4F", {0x4F, 0, 0, 0, 0, 0, 0, 0}, {0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A}},
		{"0x42 with pressure", {0x42, 0, 0, 0}, {0xFF, 0x79, 0x5A, 0xFF, 0xFF}},
	};
	ASSERT_EQ(Open(nullptr), 0);
	for (const Case& c : cases)
		EXPECT_EQ(Transfer(1, c.sent), c.answers) << c.what;
}

// The mode by analog + 2 × pressure: 0x41, 0x73, 0x41, 0x79, and the 0x42 poll's length with it.
TEST_F(MerrowProtocol, ModesFollowTheAnalogAndPressureFlags)
{
	struct Step
	{
		const char* what;
		Bytes command;
		uint8_t mode;
	};
	const Step steps[] = {
		{"opened digital", {}, 0x41},
		{"analog on", {0x44, 0x00, 0x01, 0x00, 0, 0, 0, 0}, 0x73},
		{"analog off", {0x44, 0x00, 0x00, 0x00, 0, 0, 0, 0}, 0x41},
		{"an analog value above 1 is 1", {0x44, 0x00, 0x02, 0x00, 0, 0, 0, 0}, 0x73},
		{"pressure on", {0x4F, 0, 0, 0, 0, 0, 0, 0}, 0x79},
		{"analog off keeps pressure", {0x44, 0x00, 0x00, 0x00, 0, 0, 0, 0}, 0x41},
		{"analog on again", {0x44, 0x00, 0x01, 0x00, 0, 0, 0, 0}, 0x79},
	};
	// R2, held for three seconds, makes the last byte of every reply non-zero: bit 9 of the buttons, the stick
	// centre or R2's full pressure.
	OpenWith({}, {{R2, 0x2D}});
	m_input->Press(0x2D);
	// This poll lets the plug-in see the press before the clock moves, so that the hold has a
	// start to be measured from.
	Poll42(2, 3);
	FakeClock::now += 3000;
	for (const Step& step : steps)
	{
		if (!step.command.empty())
			Transfer(2, step.command);
		// The mode's low digit counts data words. For 0x41 that is 1 * 2 + 2 = 4: the last data
		// byte is answers[4] and answers[5] lies past the reply. For 0x79 the length is 20.
		const size_t length = (step.mode & 0x0F) * 2 + 2;
		const Bytes answers = Poll42(2, length);
		EXPECT_EQ(answers[1], step.mode) << step.what;
		EXPECT_EQ(answers[2], 0x5A) << step.what;
		EXPECT_NE(answers[length], 0x00) << step.what << ": the reply's last byte";
		EXPECT_EQ(answers[length + 1], 0x00) << step.what << ": the byte after the reply";
		EXPECT_EQ(Poll42(1, 1)[1], 0x41) << step.what << ": port 1 stays digital";
	}
	// The step that turned analog off had answered 0x41, yet the pressure flag stayed set beneath
	// it.
	EXPECT_EQ(g_ports[1].pressure, 1);
}

TEST_F(MerrowProtocol, MotorMappingRaisesTheModesWordCount)
{
	ASSERT_EQ(Open(nullptr), 0);
	// Small motor at position 3, large at 4: the mode keeps one word (k = 1).
	EXPECT_EQ(Transfer(1, {0x4D, 0xFF, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xFF}),
			  (Bytes{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
	// Positions count from the command byte as 0: in the bytes sent, 0x00 for the small motor is
	// at index 3 and 0x01 for the large one at index 4.
	EXPECT_EQ(g_ports[0].smallMotorPos, 3);
	EXPECT_EQ(g_ports[0].largeMotorPos, 4);
	EXPECT_EQ(Poll42(1, 3)[1], 0x41);
	// The mapped positions answer 00 and 01 the next time; the large motor at 5 raises the words to 2.
	EXPECT_EQ(Transfer(1, {0x4D, 0xFF, 0xFF, 0x00, 0xFF, 0x01, 0xFF, 0xFF}),
			  (Bytes{0xFF, 0xF3, 0x5A, 0xFF, 0x00, 0x01, 0xFF, 0xFF, 0xFF}));
	EXPECT_EQ(g_ports[0].largeMotorPos, 5);
	// Mode 0x42 has two words, so four data bytes: the buttons, then two stick bytes at the
	// centre. The sixth byte is past the end and answers 0.
	EXPECT_EQ(Poll42(1, 6), (Bytes{0xFF, 0x42, 0x5A, 0xFF, 0xFF, 0x7F, 0x7F, 0x00}));
	// Position 7 gives k = 3; an analog pad (3 words) keeps its mode.
	Transfer(2, {0x44, 0x00, 0x01, 0x00, 0, 0, 0, 0});
	Transfer(2, {0x4D, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
	EXPECT_EQ(Poll42(2, 1)[1], 0x73);
	Transfer(1, {0x4D, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00});
	EXPECT_EQ(Poll42(1, 1)[1], 0x43);
}

TEST_F(MerrowProtocol, AnUnknownCommandAnswersThePreviousReply)
{
	ASSERT_EQ(Open(nullptr), 0);
	EXPECT_EQ(Transfer(1, {0x48, 0x00, 0x00}), (Bytes{0xFF, 0x00, 0x00, 0x00})) << "no reply yet after the open";
	Transfer(1, {0x45, 0, 0, 0, 0, 0, 0, 0});
	// The kept 0x45 reply begins 0xF3, 0x5A, 0x03, 0x02. The unknown command is answered from its
	// second byte on, so no mode byte appears.
	EXPECT_EQ(Transfer(1, {0x48, 0x00, 0x00}), (Bytes{0xFF, 0x5A, 0x03, 0x02}));
	// Port 2 gets the reply that port 1 asked for: the kept reply is shared by both ports.
	EXPECT_EQ(Transfer(2, {0x00, 0x00}), (Bytes{0xFF, 0x5A, 0x03})) << "any other byte alike";
}

TEST_F(MerrowProtocol, BytesPastTheReplyAnswerZeroUntilTheNextTransfer)
{
	ASSERT_EQ(Open(nullptr), 0);
	EXPECT_EQ(Poll42(1, 8), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}));
	// Sent without starting a new poll, which is what makes a byte count as a command again.
	EXPECT_EQ(Poll(0x42), 0x00) << "still past the end: not a new command";
	EXPECT_EQ(Poll42(1, 3), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

TEST_F(MerrowProtocol, APortOtherThanOneOrTwoIsIgnored)
{
	ASSERT_EQ(Open(nullptr), 0);
	EXPECT_EQ(Transfer(3, {0x42, 0x00, 0x00}), (Bytes{0x00, 0x00, 0x00, 0x00}));
	// With a valid port 0x4F would turn pressure on, so the sum below shows that neither pad took
	// the command.
	EXPECT_EQ(Transfer(0, {0x4F, 0x00}), (Bytes{0x00, 0x00, 0x00}));
	EXPECT_EQ(g_ports[0].pressure + g_ports[1].pressure, 0);
	EXPECT_EQ(Poll42(2, 3), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

TEST_F(MerrowProtocol, ReadPortGivesTheModeButtonsAndSticks)
{
	m_input->joysticks = 1;
	m_input->states[0].axes[0] = -128;
	m_input->states[0].axes[1] = 64;
	m_input->states[0].axes[2] = 65;
	m_input->states[0].axes[3] = 127;
	OpenWith({{Cross, 0x2D},
			  {LeftX, AxisCode(0, 0, 0)},
			  {LeftY, AxisCode(0, 1, 0)},
			  {RightX, AxisCode(0, 2, 1)},
			  {RightY, AxisCode(0, 3, 1)}});
	m_input->Press(0x2D);
	Poll42(1, 3);
	uint8_t record[102];
	// Filled with a value other than 0, so the zeros expected after the first bytes must have been
	// written by ReadPort.
	std::memset(record, 0xAA, sizeof(record));
	EXPECT_EQ(ReadPort(1, record), 0);
	// The axes 65, 127, -128 and 64 become 193, 255, 0 and 191. The sticks are filled in although
	// the pad is digital.
	EXPECT_EQ(Bytes(record, record + 10), (Bytes{4, 0, 0xFF, 0xBF, 193, 255, 0, 191, 0, 0}))
		<< "Cross is bit 14; sticks right X, right Y, left X, left Y";
	EXPECT_EQ(Bytes(record + 10, record + 102), Bytes(92, 0));
	Transfer(1, {0x44, 0x00, 0x01, 0x00, 0, 0, 0, 0});
	ReadPort(1, record);
	EXPECT_EQ(record[0], 7) << "analog";
	ReadPort(2, record);
	// Port 2 has not been polled since the open, and still gives released buttons and centred
	// sticks.
	EXPECT_EQ(Bytes(record, record + 8), (Bytes{4, 0, 0xFF, 0xFF, 127, 127, 127, 127}));
}

TEST(MerrowStickByte, AxisValuesGiveTheStickBytes)
{
	struct Case
	{
		int32_t axis;
		uint8_t stick;
	};
	// In these cases values up to 64 gain 127 and those from 65 gain 128, so 64 gives 191 and 65
	// gives 193. -128 would fall below 0 and stays at 0.
	for (const Case c : {Case{-128, 0}, Case{-127, 0}, Case{-1, 126}, Case{0, 127}, Case{64, 191}, Case{65, 193},
						 Case{126, 254}, Case{127, 255}})
	{
		g_joysticks[1].axes[5] = c.axis;
		EXPECT_EQ(StickByte(AxisCode(1, 5, 0)), c.stick) << c.axis;
		EXPECT_EQ(StickByte(AxisCode(1, 5, 1)), c.stick) << "the direction plays no part";
	}
	// The controller states are global and would otherwise carry the last axis value into later
	// tests.
	g_joysticks[1] = {};
}
} // namespace

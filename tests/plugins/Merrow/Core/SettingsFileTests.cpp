// The settings file: 168 raw bytes, a short file keeping the rest, and codes a hand-edited file may hold that no
// binding produces.

#include "MerrowTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{
using namespace Merrow;
using namespace MerrowTest;

// Checks the settings file from both sides: bytes that the plug-in saved are read raw, and bytes
// written raw are loaded by the plug-in. The fixture's helpers work on the same file in the
// scratch folder that the plug-in was given. Loading overlays the file on the global bindings and
// also chooses each pad's rumble controller, so tests set the bindings before a load to see what
// it leaves alone. The last test polls the pads with codes that no binding would produce.
class MerrowSettings : public MerrowFixture
{
protected:
	Bytes FileBytes()
	{
		std::ifstream in(m_folder.Path("Merrow.cfg"), std::ios::binary);
		return Bytes(std::istreambuf_iterator<char>(in), {});
	}
	void WriteFile(const Bytes& bytes)
	{
		std::ofstream out(m_folder.Path("Merrow.cfg"), std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
	}
};

TEST_F(MerrowSettings, TheFileIsBothPadsCodesLittleEndian)
{
	// The four bytes of a code differ, which makes their order in the file visible. The pads
	// differ by 0x40, so pad 2's first code is 0x01020340.
	for (int pad = 0; pad < PadCount; ++pad)
		for (int i = 0; i < ControlCount; ++i)
			g_bindings.code[pad][i] = 0x01020300 + pad * 0x40 + i;
	g_bindings.code[1][20] = HatCode(3, 3, 3);
	SaveSettings();
	const Bytes bytes = FileBytes();
	// Two pads of 21 codes at four bytes each; pad 2 therefore starts at byte 84.
	ASSERT_EQ(bytes.size(), 168u);
	EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{0x00, 0x03, 0x02, 0x01, 0x01, 0x03, 0x02, 0x01}));
	EXPECT_EQ(Bytes(bytes.begin() + 84, bytes.begin() + 88), (Bytes{0x40, 0x03, 0x02, 0x01})) << "pad 2's first";
	EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0x0F, 0x33, 0x00, 0x00}));
	const PadBindings saved = g_bindings;
	g_bindings = {};
	LoadSettings();
	EXPECT_EQ(std::memcmp(&g_bindings, &saved, sizeof(saved)), 0);
	EXPECT_FALSE(std::filesystem::exists(m_folder.Path("Merrow.cfg.new")));
}

TEST_F(MerrowSettings, AShortFileKeepsTheRestAndAMissingOneEverything)
{
	for (int i = 0; i < ControlCount; ++i)
		g_bindings.code[0][i] = g_bindings.code[1][i] = 7;
	LoadSettings();
	EXPECT_EQ(g_bindings.code[0][0], 7) << "no file";
	// One whole code and half of the next. The second code was 7, bytes 07 00 00 00; the file
	// replaces the first two with 01 10, which gives 0x1001.
	WriteFile({0x2D, 0x00, 0x00, 0x00, 0x01, 0x10});
	LoadSettings();
	EXPECT_EQ(g_bindings.code[0][0], 0x2D);
	EXPECT_EQ(g_bindings.code[0][1], 0x1001) << "the bytes the file gives of the second code";
	EXPECT_EQ(g_bindings.code[0][2], 7);
	EXPECT_EQ(g_bindings.code[1][20], 7);
	EXPECT_EQ(g_ports[0].rumbleDevice, 0) << "0x1001 is controller 0's";
	// Pad 2 still holds 7 everywhere, a key code, which names no controller.
	EXPECT_EQ(g_ports[1].rumbleDevice, -1);

	// The first open starts from nothing: what the file does not give is NONE.
	ASSERT_EQ(Open(nullptr), 0);
	EXPECT_EQ(g_bindings.code[0][1], 0x1001);
	EXPECT_EQ(g_bindings.code[0][2], CodeNone);
}

TEST_F(MerrowSettings, SavingMakesTheFolderAndASavedFileReplacesTheOld)
{
	const std::filesystem::path folder = m_folder.Path("inis");
	SetSettingsFolder((folder.string() + "/").c_str());
	g_bindings.code[0][Cross] = 0x2D;
	SaveSettings();
	ASSERT_TRUE(std::filesystem::exists(folder / "Merrow.cfg"));
	EXPECT_EQ(std::filesystem::file_size(folder / "Merrow.cfg"), 168u);
	g_bindings.code[0][Cross] = 0x2E;
	SaveSettings();
	g_bindings = {};
	LoadSettings();
	EXPECT_EQ(g_bindings.code[0][Cross], 0x2E);
}

// Codes outside the ranges a binding produces read as released, and sticks as the centre, without reading past
// the four controllers' states.
TEST_F(MerrowSettings, OutOfRangeCodesReadAsReleasedAndCentred)
{
	// All four controllers report every button, axis and hat as active, so a code wrongly resolved
	// to any of them would show as a press or a moved stick.
	m_input->joysticks = 4;
	for (JoystickState& state : m_input->states)
	{
		std::memset(state.buttons, 0x80, sizeof(state.buttons));
		for (int32_t& axis : state.axes)
			axis = -128;
		std::memset(state.hats, 0, sizeof(state.hats));
	}
	const int32_t crafted[] = {
		0x1400, // controller 4
		0x1F00, // controller 15
		ButtonCode(0, 32),
		ButtonCode(3, 255),
		CodeAxis + 2 * 8, // axis 8
		CodeAxis + 0x0FE, // axis 127
		CodeHat + 4 * 4,  // hat 4
		CodeHat + 0x0FC,  // hat 63
		0x100,
		0xFFF,
		CodeEnd,
		0x7FFFFFFF,
		-1,
		INT32_MIN,
	};
	std::vector<std::pair<int, int32_t>> bindings;
	// Stops before the stick controls, which get codes of their own below. The 14 codes take the
	// indices 0 to 13.
	for (int i = 0; i < static_cast<int>(std::size(crafted)) && i <= AnalogToggle; ++i)
		bindings.push_back({i, crafted[i]});
	bindings.push_back({LeftX, 0x2400});
	bindings.push_back({LeftY, CodeAxis + 2 * 8});
	bindings.push_back({RightX, ButtonCode(0, 0)});
	bindings.push_back({RightY, 0x7FFFFFFF});
	OpenWith(bindings, {{Cross, INT32_MIN}, {LeftX, -1}});
	Transfer(1, {0x44, 0x00, 0x01, 0x00, 0, 0, 0, 0});
	Transfer(2, {0x44, 0x00, 0x01, 0x00, 0, 0, 0, 0});
	EXPECT_EQ(Poll42(1, 7), (Bytes{0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F}));
	EXPECT_EQ(Poll42(2, 7), (Bytes{0xFF, 0x73, 0x5A, 0xFF, 0xFF, 0x7F, 0x7F, 0x7F, 0x7F}));
	// Indices 0 and 1 name controllers 4 and 15, which do not exist. Index 2 names button 32 of
	// controller 0: no such button, but the controller counts.
	EXPECT_EQ(g_ports[0].rumbleDevice, 0) << "the lowest code that names an existing controller";
	EXPECT_EQ(g_ports[1].rumbleDevice, -1);

	// The same controllers through codes in range do press.
	g_bindings.code[0][Select] = ButtonCode(3, 31);
	g_bindings.code[0][L3] = AxisCode(3, 7, 0);
	g_bindings.code[0][R3] = HatCode(3, 3, 0);
	g_bindings.code[0][LeftX] = AxisCode(3, 7, 0);
	const Bytes poll = Poll42(1, 7);
	// Select, L3 and R3 are bits 0 to 2, and pressed bits are 0: 0xFF becomes 0xF8.
	EXPECT_EQ(poll[3], 0xF8);
	EXPECT_EQ(poll[7], 0x00) << "left X";
}
} // namespace

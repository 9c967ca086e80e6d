/*
 * Tests how SysCorePlugins moves one plug-in's state to and from a block of memory. A probe opened
 * on the same library name reaches the block inside the plug-in and its log of calls, so a test
 * can set the state, save or load through the manager, and compare bytes. Types without a block,
 * blocks of the wrong size and plug-ins that report errors are covered as well.
 */
#include "ConsoleCapture.h"
#include "TestPlugins.h"

#include "System/SysCorePlugins.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
// Byte i is seed + 7 * i, cut to 8 bits: seed 3 gives 3, 10, 17 and so on.
std::vector<u8> Pattern(size_t size, u8 seed)
{
	std::vector<u8> bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = u8(seed + i * 7);
	return bytes;
}

TEST(PluginFreeze, UnloadedTypeHasNoBlockAndFreezesSuccessfully)
{
	SysCorePlugins plugins;
	// With no library loaded there is nothing to save, so the call counts as a success even with a
	// null data pointer.
	freezeData fd{5, nullptr};
	EXPECT_TRUE(plugins.CallFreeze(PluginId_PAD, FreezeMode_Save, &fd));
	EXPECT_EQ(plugins.StateSize(PluginId_PAD), 0);
}

TEST(PluginFreeze, PluginWithoutFreezeExportHasNoBlock)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_SPU2, TestPluginFile("NullSpu2"));
	EXPECT_EQ(plugins.StateSize(PluginId_SPU2), 0);
}

TEST(PluginFreeze, BlockRoundTripsByteForByte)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_PAD, TestPluginFile("tp_pad_block"));
	TestPluginProbe pad("tp_pad_block");
	ASSERT_EQ(plugins.StateSize(PluginId_PAD), 32);

	const std::vector<u8> first = Pattern(32, 3);
	std::memcpy(pad.Block(), first.data(), 32);
	std::vector<u8> saved(32, 0xEE);
	plugins.SaveToBlock(PluginId_PAD, saved.data());
	EXPECT_EQ(saved, first);

	// Wipes the plug-in's state, so the comparison below can pass only if the load wrote it back.
	std::memset(pad.Block(), 0, 32);
	plugins.LoadFromBlock(PluginId_PAD, saved);
	EXPECT_EQ(std::memcmp(pad.Block(), first.data(), 32), 0);
}

// A stored block whose size is not the plug-in's own (another version of the plug-in wrote it) is refused before
// the plug-in reads a byte of it.
TEST(PluginFreeze, BlockOfAnotherSizeIsRefused)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_PAD, TestPluginFile("tp_pad_block"));
	TestPluginProbe pad("tp_pad_block");
	std::memset(pad.Block(), 0x11, 32);
	// Empties the call log, so the check on PADfreeze at the end covers just the two loads below.
	pad.Clear();
	for (size_t size : {16u, 48u})
	{
		const std::vector<u8> stored = Pattern(size, 9);
		try
		{
			plugins.LoadFromBlock(PluginId_PAD, stored);
			ADD_FAILURE() << "accepted " << size << " bytes";
		}
		catch (Exception::ThawPluginFailure& ex)
		{
			EXPECT_EQ(ex.PluginId, PluginId_PAD);
			EXPECT_NE(ex.GetDiagnosticMessage().Find(L"PAD plugin's savestate block holds"), wxNOT_FOUND)
				<< ex.GetDiagnosticMessage();
		}
	}
	EXPECT_EQ(pad.Block()[31], 0x11) << "the plug-in's state is untouched";
	EXPECT_FALSE(pad.Saw("PADfreeze 0"));
}

TEST(PluginFreeze, EmptyBlockForAPluginWithDataOnlyWarns)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_PAD, TestPluginFile("tp_pad_block"));
	ConsoleCapture console;
	plugins.LoadFromBlock(PluginId_PAD, {});
	const std::vector<std::string> expected = {
		"\tLoading PAD", "\tWarning: No data for this plugin was found. Plugin status may be unpredictable."};
	EXPECT_EQ(console.Lines(), expected);
}

TEST(PluginFreeze, RefusedBlocksBecomeTheFreezeFailures)
{
	SysCorePlugins plugins;
	plugins.LoadOne(PluginId_PAD, TestPluginFile("tp_pad_freezefail"));
	// Must be the size the plug-in reports. With another size the load would be refused by the
	// manager's own check, and the plug-in's error would not be reached.
	std::vector<u8> block(32);
	EXPECT_THROW(plugins.SaveToBlock(PluginId_PAD, block.data()), Exception::FreezePluginFailure);
	try
	{
		plugins.LoadFromBlock(PluginId_PAD, block);
		FAIL() << "accepted";
	}
	catch (Exception::ThawPluginFailure& ex)
	{
		EXPECT_EQ(
			ex.GetDiagnosticMessage(),
			L"Savestate is corrupt or incomplete!\nPath: [Unnamed or unknown]\nPAD plugin returned an error while "
			L"loading the state.\n\n");
	}
	try
	{
		plugins.SaveToBlock(PluginId_PAD, block.data());
		FAIL() << "saved";
	}
	catch (Exception::FreezePluginFailure& ex)
	{
		EXPECT_EQ(ex.GetDiagnosticMessage(), L"PAD plugin returned an error while saving the state.\n\n");
		EXPECT_EQ(ex.GetUserMessage(), L"") << "only what a thrower sets";
	}
}
} // namespace

#include <gtest/gtest.h>

#include <optional>

#include "IPU/IpuFreeze.h"
#include "IpuTestSupport.h"
#include "StateBufferStream.h"

namespace
{
using IpuFreezeTest = IpuTest;

std::vector<u8> CscStream()
{
	std::vector<u8> stream(3 * 384);
	for (size_t i = 0; i < stream.size(); ++i)
		stream[i] = static_cast<u8>(i * 13 + 5);
	return stream;
}
} // namespace

TEST_F(IpuFreezeTest, TheSectionHoldsItsTagAndBlocks)
{
	StateBufferStream saver;
	ipuFreeze(saver.stream());
	ASSERT_EQ(saver.data().size(), 32u + IpuSectionSize);
	EXPECT_STREQ(reinterpret_cast<const char*>(saver.data().data()), "IPU");
}

// A command suspended in the middle of its input and output goes on after a load exactly as it would have.
TEST_F(IpuFreezeTest, ASuspendedCommandResumesFromALoadedState)
{
	const u32 command = IpuCommand(7, (1u << 27) | 3); // CSC of three macroblocks, RGB16
	IpuDriver driver(CscStream());
	driver.SetChunk(1, 3);
	std::optional<IpuDriver> atSave;
	std::vector<u8> state;
	IpuRegisters regsAtSave;
	int steps = 0;
	driver.onStep = [&]
	{
		if (++steps != 40)
			return;
		StateBufferStream saver;
		ipuFreeze(saver.stream());
		state = saver.data();
		regsAtSave = ipuRegs();
		atSave = driver;
		atSave->onStep = nullptr;
	};
	ASSERT_TRUE(driver.Run(command));
	ASSERT_TRUE(atSave.has_value());
	ASSERT_GT(atSave->output.size(), 0u);
	ASSERT_LT(atSave->output.size(), driver.output.size());

	// Something else runs on the IPU before the state comes back.
	SetUp();
	IpuDriver other(CscStream());
	ASSERT_TRUE(other.Run(IpuCommand(7, (1u << 27) | 1)));

	StateBufferStream loader(state);
	ipuFreeze(loader.stream());
	ipuRegs() = regsAtSave;
	EXPECT_EQ(loader.position(), state.size());
	ASSERT_TRUE(atSave->Finish());
	EXPECT_EQ(atSave->output, driver.output);
}

// A state damaged in its positions is refused with a text naming the value, and leaves the IPU reset.
TEST_F(IpuFreezeTest, ADamagedStateIsRefusedAndTheIpuReset)
{
	StateBufferStream saver;
	ipuFreeze(saver.stream());
	std::vector<u8> state = saver.data();
	const size_t bpOffset = 32 + sizeof(IpuFifos) + offsetof(IpuBitWindow, BP);
	state[bpOffset] = 200;

	ipuWindow.IFC = 0;
	StateBufferStream loader(state);
	try
	{
		ipuFreeze(loader.stream());
		FAIL() << "the state was accepted";
	}
	catch (const Exception::SaveStateLoadError& e)
	{
		EXPECT_TRUE(e.DiagMsg().StartsWith("IPU bit position 200")) << e.DiagMsg().utf8_string();
	}
	EXPECT_EQ(ipuWindow.BP, 0u);
	EXPECT_EQ(ipuCommand.current, IpuIdleCommand);

	// A cut state fails in the stream itself.
	state.resize(100);
	StateBufferStream shortLoader(state);
	EXPECT_THROW(ipuFreeze(shortLoader.stream()), Exception::SaveStateLoadError);
}

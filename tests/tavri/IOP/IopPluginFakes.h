#pragma once

// Recording plug-ins for the IOP tests: the SPU2, DEV9, USB and FW functions the IOP's units call,
// pointed at fakes that record their arguments and answer configurable values.

#include "IopTestBus.h"

#include <utility>
#include <vector>

struct PluginRecorder
{
	std::vector<std::pair<u32, u32>> spu2Writes; // (address, value)
	std::vector<u32> spu2Reads;
	u16 spu2ReadValue = 0;
	std::vector<std::pair<s32, u32>> spu2MemAddrWrites; // (core, address)
	u32 spu2MemAddr[2] = {};
	struct SoundDma
	{
		u32 core;
		bool toDevice;
		std::vector<u16> data; // what the plug-in saw (write) or the pointer's offset in RAM
		std::ptrdiff_t ramOffset;
	};
	std::vector<SoundDma> spu2Dma;
	u16 spu2DmaFill = 0; // what the plug-in's DMA reads put into memory
	std::vector<u32> spu2AsyncCalls;
	u32 spu2DmaInterrupts[2] = {};

	std::vector<std::pair<u32, u32>> dev9Writes; // (width, value)
	u16 dev9ReadValue = 0;
	struct Dev9Dma
	{
		bool toDevice;
		s32 length;
		std::ptrdiff_t ramOffset;
	};
	std::vector<Dev9Dma> dev9Dma;

	std::vector<std::pair<u32, u32>> usbWrites; // (address, value)
	u32 usbReadValue = 0;
	std::vector<std::pair<u32, u32>> fwWrites;
	u32 fwReadValue = 0;
};

extern PluginRecorder plugins;

// The processor fixture with every plug-in function the IOP side calls pointed at a recording fake.
class IopPluginFixture : public IopCpuFixture
{
protected:
	void SetUp() override;
	void TearDown() override;
};

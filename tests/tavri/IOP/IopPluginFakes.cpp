/*
 * Replaces the sound, DEV9, USB and FireWire plug-ins during the IOP tests: the functions bound
 * here either note their call in one shared record or answer with a value the test stored there.
 * The fixture's set-up clears that record and binds the plug-in pointers around the CPU fixture's
 * own set-up; tear-down sets them back to null. Tests therefore choose their answers after set-up
 * and read the recorded calls afterwards. Memory handed over for a DMA is noted as an offset into
 * the test RAM, which can be compared with the address programmed into the channel.
 */
#include "IopPluginFakes.h"

#include "System/Plugins.h"

// Global because the plug-in functions are plain callbacks with no context argument to carry it.
PluginRecorder plugins;

namespace
{
// Byte distance from the start of the test RAM. It equals the IOP address only for pointers into
// that RAM.
std::ptrdiff_t RamOffset(const void* p)
{
	return static_cast<const u8*>(p) - IopTestBus::ram;
}

void TV_CALLBACK FakeSpu2Write(u32 address, u16 value)
{
	plugins.spu2Writes.push_back({address, value});
}
u16 TV_CALLBACK FakeSpu2Read(u32 address)
{
	plugins.spu2Reads.push_back(address);
	return plugins.spu2ReadValue;
}
void TV_CALLBACK FakeSpu2WriteMemAddr(s32 core, u32 address)
{
	plugins.spu2MemAddrWrites.push_back({core, address});
}
u32 TV_CALLBACK FakeSpu2ReadMemAddr(s32 core)
{
	// The mask keeps the index inside the two entries, one per core.
	return plugins.spu2MemAddr[core & 1];
}
// Counts are in halfwords. Data going to the device is copied at once, so later changes to RAM do
// not alter the record. In the other direction memory is filled with spu2DmaFill, spu2DmaFill + 1
// and so on, cut to 16 bits, and the recorded data stays empty.
void RecordSoundDma(u32 core, bool toDevice, u16* mem, u32 count)
{
	PluginRecorder::SoundDma dma{core, toDevice, {}, RamOffset(mem)};
	if (toDevice)
		dma.data.assign(mem, mem + count);
	else
		for (u32 i = 0; i < count; ++i)
			mem[i] = static_cast<u16>(plugins.spu2DmaFill + i);
	plugins.spu2Dma.push_back(std::move(dma));
}
void TV_CALLBACK FakeSpu2WriteDma4(u16* mem, u32 count)
{
	// Channel 4 is recorded as core 0 and channel 7 as core 1.
	RecordSoundDma(0, true, mem, count);
}
void TV_CALLBACK FakeSpu2WriteDma7(u16* mem, u32 count)
{
	RecordSoundDma(1, true, mem, count);
}
void TV_CALLBACK FakeSpu2ReadDma4(u16* mem, u32 count)
{
	RecordSoundDma(0, false, mem, count);
}
void TV_CALLBACK FakeSpu2ReadDma7(u16* mem, u32 count)
{
	RecordSoundDma(1, false, mem, count);
}
void TV_CALLBACK FakeSpu2InterruptDma4()
{
	++plugins.spu2DmaInterrupts[0];
}
void TV_CALLBACK FakeSpu2InterruptDma7()
{
	++plugins.spu2DmaInterrupts[1];
}
void TV_CALLBACK FakeSpu2Async(u32 cycles)
{
	plugins.spu2AsyncCalls.push_back(cycles);
}

void TV_CALLBACK FakeDev9Write8(u32, u8 value)
{
	// The width is recorded in place of the address, which lets a test see that a 32-bit access
	// came in as a 16-bit call.
	plugins.dev9Writes.push_back({8, value});
}
void TV_CALLBACK FakeDev9Write16(u32, u16 value)
{
	plugins.dev9Writes.push_back({16, value});
}
u8 TV_CALLBACK FakeDev9Read8(u32)
{
	// Returns the low byte of the same 16-bit answer that the wider read gives.
	return static_cast<u8>(plugins.dev9ReadValue);
}
u16 TV_CALLBACK FakeDev9Read16(u32)
{
	return plugins.dev9ReadValue;
}
void TV_CALLBACK FakeDev9ReadDma(u32* mem, s32 size)
{
	// Only direction, size in bytes and place are noted. Memory is neither read nor filled, so a
	// length up to the whole RAM does no harm to it.
	plugins.dev9Dma.push_back({false, size, RamOffset(mem)});
}
void TV_CALLBACK FakeDev9WriteDma(u32* mem, s32 size)
{
	plugins.dev9Dma.push_back({true, size, RamOffset(mem)});
}

void TV_CALLBACK FakeUsbWrite8(u32 address, u8 value)
{
	// Unlike the DEV9 record this one keeps the address, so the width of a USB write does not show
	// in it.
	plugins.usbWrites.push_back({address, value});
}
void TV_CALLBACK FakeUsbWrite16(u32 address, u16 value)
{
	plugins.usbWrites.push_back({address, value});
}
void TV_CALLBACK FakeUsbWrite32(u32 address, u32 value)
{
	plugins.usbWrites.push_back({address, value});
}
u8 TV_CALLBACK FakeUsbRead8(u32)
{
	return static_cast<u8>(plugins.usbReadValue);
}
u16 TV_CALLBACK FakeUsbRead16(u32)
{
	return static_cast<u16>(plugins.usbReadValue);
}
u32 TV_CALLBACK FakeUsbRead32(u32)
{
	return plugins.usbReadValue;
}
void TV_CALLBACK FakeFwWrite32(u32 address, u32 value)
{
	plugins.fwWrites.push_back({address, value});
}
u32 TV_CALLBACK FakeFwRead32(u32)
{
	return plugins.fwReadValue;
}
} // namespace

void IopPluginFixture::SetUp()
{
	// Drops the calls and the prepared answers of the test before, which is also what lets a test
	// call SetUp again for each row of a table.
	plugins = PluginRecorder{};
	SPU2write = FakeSpu2Write;
	SPU2read = FakeSpu2Read;
	SPU2WriteMemAddr = FakeSpu2WriteMemAddr;
	SPU2ReadMemAddr = FakeSpu2ReadMemAddr;
	SPU2writeDMA4Mem = FakeSpu2WriteDma4;
	SPU2writeDMA7Mem = FakeSpu2WriteDma7;
	SPU2readDMA4Mem = FakeSpu2ReadDma4;
	SPU2readDMA7Mem = FakeSpu2ReadDma7;
	SPU2interruptDMA4 = FakeSpu2InterruptDma4;
	SPU2interruptDMA7 = FakeSpu2InterruptDma7;
	DEV9write8 = FakeDev9Write8;
	DEV9write16 = FakeDev9Write16;
	DEV9read8 = FakeDev9Read8;
	DEV9read16 = FakeDev9Read16;
	DEV9readDMA8Mem = FakeDev9ReadDma;
	DEV9writeDMA8Mem = FakeDev9WriteDma;
	USBwrite8 = FakeUsbWrite8;
	USBwrite16 = FakeUsbWrite16;
	USBwrite32 = FakeUsbWrite32;
	USBread8 = FakeUsbRead8;
	USBread16 = FakeUsbRead16;
	USBread32 = FakeUsbRead32;
	FWwrite32 = FakeFwWrite32;
	FWread32 = FakeFwRead32;
	IopCpuFixture::SetUp();
	// Bound after the reset, so the counters' sound tick record stays as the tests expect.
	SPU2async = FakeSpu2Async;
}

void IopPluginFixture::TearDown()
{
	// Left bound, these would let a test outside this fixture call a fake and write into the
	// shared record.
	SPU2write = nullptr;
	SPU2read = nullptr;
	SPU2WriteMemAddr = nullptr;
	SPU2ReadMemAddr = nullptr;
	SPU2writeDMA4Mem = nullptr;
	SPU2writeDMA7Mem = nullptr;
	SPU2readDMA4Mem = nullptr;
	SPU2readDMA7Mem = nullptr;
	SPU2interruptDMA4 = nullptr;
	SPU2interruptDMA7 = nullptr;
	SPU2async = nullptr;
	DEV9write8 = nullptr;
	DEV9write16 = nullptr;
	DEV9read8 = nullptr;
	DEV9read16 = nullptr;
	DEV9readDMA8Mem = nullptr;
	DEV9writeDMA8Mem = nullptr;
	USBwrite8 = nullptr;
	USBwrite16 = nullptr;
	USBwrite32 = nullptr;
	USBread8 = nullptr;
	USBread16 = nullptr;
	USBread32 = nullptr;
	FWwrite32 = nullptr;
	FWread32 = nullptr;
	IopCpuFixture::TearDown();
}

// Gavrin: the minimal DEV9 (expansion bay) plug-in. Every register read answers 0, every write is only logged, DMA
// is acknowledged without data, and no interrupt is ever raised.

#include "MinimalFrame.h"

#include <cstring>

namespace
{
TextVariantFrame s_frame("/Gavrin.ini", "/gavrin.log", "Gavrin: A simple null plugin.");
PluginCyclesCallback s_irq = nullptr; // kept, never called
uint8_t s_regs[0x10000];              // zeroed at init; nothing else uses it

// The console's software polls this address; it is not worth a log line.
constexpr uint32_t QuietAddress = 0x10000038;

// The handler DEV9irqHandler hands to the host; its 0 reports that nothing was pending.
int32_t TV_CALLBACK NoInterruptToServe()
{
	return 0;
}
} // namespace

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_DEV9;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return "Gavrin Driver";
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return 0x30005;
}

int32_t TV_CALLBACK DEV9init()
{
	// Settings come before the log, because OpenLog takes its output flags from the logging value
	// that LoadSetting reads.
	s_frame.LoadSetting();
	s_frame.OpenLog();
	s_frame.Log.Write("gavrin plugin version %d,%d", 0, 5);
	s_frame.Log.Write("Initializing gavrin");
	std::memset(s_regs, 0, sizeof(s_regs));
	return 0;
}

void TV_CALLBACK DEV9shutdown()
{
	// Written before CloseLog, since a log without an open file drops its lines.
	s_frame.Log.Write("Shutting down Gavrin.");
	s_frame.CloseLog();
}

int32_t TV_CALLBACK DEV9open(uintptr_t*)
{
	s_frame.Log.Write("Opening Gavrin.");
	return 0;
}

void TV_CALLBACK DEV9close()
{
	// The log stays open here and is closed only at shutdown, so the host can open and close
	// repeatedly after one init.
	s_frame.Log.Write("Closing Gavrin.");
}

uint8_t TV_CALLBACK DEV9read8(uint32_t address)
{
	// The quiet address gets the same answer as the others; only the log line is skipped. The cast
	// matches "%lx", which expects an unsigned long whatever type uint32_t is.
	if (address != QuietAddress)
		s_frame.Log.Write("*Unknown 8 bit read at address %lx", (unsigned long)address);
	return 0;
}

uint16_t TV_CALLBACK DEV9read16(uint32_t address)
{
	if (address != QuietAddress)
		s_frame.Log.Write("*Unknown 16 bit read at address %lx", (unsigned long)address);
	return 0;
}

uint32_t TV_CALLBACK DEV9read32(uint32_t address)
{
	if (address != QuietAddress)
		s_frame.Log.Write("*Unknown 32 bit read at address %lx", (unsigned long)address);
	return 0;
}

void TV_CALLBACK DEV9write8(uint32_t address, uint8_t value)
{
	if (address != QuietAddress)
		s_frame.Log.Write("*Unknown 8 bit write; address %lx = %x", (unsigned long)address, unsigned(value));
}

void TV_CALLBACK DEV9write16(uint32_t address, uint16_t value)
{
	if (address != QuietAddress)
		s_frame.Log.Write("*Unknown 16 bit write; address %lx = %x", (unsigned long)address, unsigned(value));
}

void TV_CALLBACK DEV9write32(uint32_t address, uint32_t value)
{
	if (address != QuietAddress)
		s_frame.Log.Write("*Unknown 32 bit write; address %lx = %x", (unsigned long)address, value);
}

// Both parameters are ignored, so the host's buffer keeps its contents.
void TV_CALLBACK DEV9readDMA8Mem(uint32_t*, int32_t)
{
	s_frame.Log.Write("Reading DMA8 Mem.");
}

void TV_CALLBACK DEV9writeDMA8Mem(uint32_t*, int32_t)
{
	s_frame.Log.Write("Writing DMA8 Mem.");
}

// Reports the full length as transferred while leaving the buffer untouched: a request for 512
// bytes sets *bytesDone to 512. The host therefore sees a complete transfer and does not wait for
// the rest. bytesDone must point to a valid variable.
int32_t TV_CALLBACK DEV9dmaRead(int32_t, uint32_t*, uint32_t bytes, uint32_t* bytesDone)
{
	s_frame.Log.Write("Reading DMA8 Mem.");
	*bytesDone = bytes;
	return 0;
}

// The data is dropped, yet the whole length is reported as done, just as in DEV9dmaRead.
int32_t TV_CALLBACK DEV9dmaWrite(int32_t, uint32_t*, uint32_t bytes, uint32_t* bytesDone)
{
	s_frame.Log.Write("Writing DMA8 Mem.");
	*bytesDone = bytes;
	return 0;
}

void TV_CALLBACK DEV9dmaInterrupt(int32_t) {}

void TV_CALLBACK DEV9irqCallback(PluginCyclesCallback callback)
{
	s_irq = callback;
}

// Returns a real function rather than null, so the host can call the result without a check.
PluginIrqHandler TV_CALLBACK DEV9irqHandler()
{
	return NoInterruptToServe;
}

void TV_CALLBACK DEV9setSettingsDir(const char* folder)
{
	s_frame.SetSettingsDir(folder);
}

int32_t TV_CALLBACK DEV9test()
{
	return 0;
}

void TV_CALLBACK DEV9about()
{
	s_frame.About();
}

void TV_CALLBACK DEV9configure()
{
	s_frame.Configure();
}

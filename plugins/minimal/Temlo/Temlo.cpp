// Temlo: the minimal USB plug-in. Every register read answers 0, every write is only logged, and no interrupt is
// ever raised.

#include "MinimalFrame.h"

#include <cstdlib>

namespace
{
TextVariantFrame s_frame("/Temlo.ini", "/Temlo.log", "Temlo: A simple null plugin.");
PluginCyclesCallback s_irq = nullptr; // kept, never called
void* s_iopRam = nullptr;             // kept, never used
void* s_block = nullptr;              // 64 KB that nothing reads or writes

// The handler USBirqHandler hands to the host; it does no work and answers 0.
int32_t TV_CALLBACK NoInterruptToServe()
{
	return 0;
}
} // namespace

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_USB;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return "Temlo Driver";
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return 0x30007;
}

int32_t TV_CALLBACK USBinit()
{
	// LoadSetting must come first: OpenLog decides from its logging value whether lines are
	// written.
	s_frame.LoadSetting();
	s_frame.OpenLog();
	s_frame.Log.Write("Temlo plugin version %d,%d", 0, 7);
	s_frame.Log.Write("Initializing Temlo");
	// The pointer is overwritten here, so each init needs a shutdown before the next one.
	s_block = std::calloc(1, 0x10000);
	if (s_block == nullptr)
	{
		// Shown as a message box rather than a log line; the -1 then tells the host that init
		// failed.
		s_frame.Log.Message("Error allocating memory");
		return -1;
	}
	return 0;
}

void TV_CALLBACK USBshutdown()
{
	s_frame.CloseLog();
	// free accepts null, so this also works after a failed init. Clearing the pointer keeps a
	// second shutdown from freeing the block twice.
	std::free(s_block);
	s_block = nullptr;
}

int32_t TV_CALLBACK USBopen(uintptr_t*)
{
	s_frame.Log.Write("Opening Temlo.");
	return 0;
}

void TV_CALLBACK USBclose()
{
	// The log and the block outlive a close; USBshutdown releases them.
	s_frame.Log.Write("Closing Temlo.");
}

// "%lx" takes the address as the 32-bit unsigned long of i386.
uint8_t TV_CALLBACK USBread8(uint32_t address)
{
	// Only the log text differs: a leading star marks a read at any address other than 0x1F801600.
	// The answer is 0 in both cases.
	if (address == 0x1F801600)
		s_frame.Log.Write("(Temlo) 8 bit read at address %lx", (unsigned long)address);
	else
		s_frame.Log.Write("*(Temlo) 8 bit read at address %lx", (unsigned long)address);
	return 0;
}

uint16_t TV_CALLBACK USBread16(uint32_t address)
{
	s_frame.Log.Write("(Temlo) 16 bit read at address %lx", (unsigned long)address);
	return 0;
}

uint32_t TV_CALLBACK USBread32(uint32_t address)
{
	s_frame.Log.Write("(Temlo) 32 bit read at address %lx", (unsigned long)address);
	return 0;
}

void TV_CALLBACK USBwrite8(uint32_t address, uint8_t value)
{
	// The small value is widened to unsigned, the type "%x" expects; the write has no other effect
	// than this line.
	s_frame.Log.Write("(Temlo) 8 bit write at address %lx value %x", (unsigned long)address, unsigned(value));
}

void TV_CALLBACK USBwrite16(uint32_t address, uint16_t value)
{
	s_frame.Log.Write("(Temlo) 16 bit write at address %lx value %x", (unsigned long)address, unsigned(value));
}

void TV_CALLBACK USBwrite32(uint32_t address, uint32_t value)
{
	s_frame.Log.Write("(Temlo) 32 bit write at address %lx value %x", (unsigned long)address, value);
}

void TV_CALLBACK USBsetRAM(void* mem)
{
	// The memory stays the host's: only the pointer is kept, and shutdown does not free it.
	s_iopRam = mem;
	s_frame.Log.Write("*Setting ram.");
}

void TV_CALLBACK USBirqCallback(PluginCyclesCallback callback)
{
	s_irq = callback;
}

PluginIrqHandler TV_CALLBACK USBirqHandler()
{
	// A callable function instead of null, so the host needs no special case.
	return NoInterruptToServe;
}

void TV_CALLBACK USBsetSettingsDir(const char* folder)
{
	s_frame.SetSettingsDir(folder);
}

int32_t TV_CALLBACK USBtest()
{
	return 0;
}

void TV_CALLBACK USBabout()
{
	s_frame.About();
}

void TV_CALLBACK USBconfigure()
{
	s_frame.Configure();
}

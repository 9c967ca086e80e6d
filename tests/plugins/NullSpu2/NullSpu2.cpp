// A sound plug-in that makes no sound: its registers read back what was written, DMA transfers move nothing and
// complete at once from the host's point of view, and it raises no interrupt. It keeps no savestate block.

#include "PluginInterface.h"

#include <cstring>

namespace
{
uint16_t s_regs[0x10000 / 2]; // by (IOP address & 0xFFFF) / 2
uint32_t s_memAddr[2];
} // namespace

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_SPU2;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return "Null SPU2";
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return PLUGIN_VERSION_WORD(PluginApiVersion_SPU2, 0, 1, 0);
}

int32_t TV_CALLBACK SPU2init()
{
	std::memset(s_regs, 0, sizeof(s_regs));
	s_memAddr[0] = s_memAddr[1] = 0;
	return 0;
}

void TV_CALLBACK SPU2shutdown() {}

int32_t TV_CALLBACK SPU2open(uintptr_t*)
{
	return 0;
}

void TV_CALLBACK SPU2close() {}

void TV_CALLBACK SPU2write(uint32_t address, uint16_t value)
{
	s_regs[(address & 0xFFFF) / 2] = value;
}

uint16_t TV_CALLBACK SPU2read(uint32_t address)
{
	return s_regs[(address & 0xFFFF) / 2];
}

void TV_CALLBACK SPU2readDMA4Mem(uint16_t*, uint32_t) {}
void TV_CALLBACK SPU2readDMA7Mem(uint16_t*, uint32_t) {}
void TV_CALLBACK SPU2writeDMA4Mem(uint16_t*, uint32_t) {}
void TV_CALLBACK SPU2writeDMA7Mem(uint16_t*, uint32_t) {}
void TV_CALLBACK SPU2interruptDMA4() {}
void TV_CALLBACK SPU2interruptDMA7() {}

uint32_t TV_CALLBACK SPU2ReadMemAddr(int32_t core)
{
	return s_memAddr[core & 1];
}

void TV_CALLBACK SPU2WriteMemAddr(int32_t core, uint32_t address)
{
	s_memAddr[core & 1] = address;
}

void TV_CALLBACK SPU2irqCallback(PluginCallback, PluginCallback, PluginCallback) {}

int32_t TV_CALLBACK SPU2test()
{
	return 0;
}

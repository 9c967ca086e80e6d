// Surrel: the minimal FW plug-in. It stands in for the console's FireWire controller: an image of the 32-bit
// registers reads back what was written, two identification registers answer fixed values, the PHY registers are
// reached through register 0x1F808414, and a completed PHY read raises the device interrupt when it is enabled.

#include "MinimalFrame.h"

#include <cstdlib>
#include <cstring>

namespace
{
TextVariantFrame s_frame("/Surrel.ini", "/Surrel.log", "Surrel: A simple null plugin.");
uint8_t* s_regs = nullptr; // 64 KB; the register at address A lives at A & 0xFFFF
uint8_t s_phy[16];
PluginCallback s_irq = nullptr;

constexpr uint32_t PhyAccess = 0x1F808414;
constexpr uint32_t IntStatus = 0x1F808420;
constexpr uint32_t IntMask = 0x1F808424;

uint32_t& Reg(uint32_t address)
{
	return *reinterpret_cast<uint32_t*>(s_regs + (address & 0xFFFF));
}

// A PHY register write: register (W >> 8) & 0xF takes the low byte; the request bit and the low 16 bits clear.
void PhyWrite()
{
	const uint32_t w = Reg(PhyAccess);
	s_phy[(w >> 8) & 0xF] = uint8_t(w & 0xFF);
	Reg(PhyAccess) = w & 0xBFFF0000;
}

// A PHY register read: the register number and its value land in the low 16 bits, the request bit clears, and the
// completion interrupt is raised when enabled.
void PhyRead()
{
	const uint32_t r = Reg(PhyAccess);
	const uint32_t n = (r >> 24) & 0xF;
	Reg(PhyAccess) = (r & 0x7FFFFFFF) | (n << 8) | s_phy[n];
	if (Reg(IntMask) & 0x40000000)
	{
		Reg(IntStatus) |= 0x40000000;
		if (s_irq)
			s_irq();
	}
}
} // namespace

uint32_t TV_CALLBACK KOVAgetLibType()
{
	return PluginType_FW;
}

const char* TV_CALLBACK KOVAgetLibName()
{
	return "Surrel Driver";
}

uint32_t TV_CALLBACK KOVAgetLibVersion2(uint32_t)
{
	return 0x20007;
}

int32_t TV_CALLBACK FWinit()
{
	s_frame.LoadSetting();
	s_frame.OpenLog();
	s_frame.Log.Write("Surrel plugin version %d,%d", 0, 7);
	s_frame.Log.Write("Initializing Surrel");
	std::memset(s_phy, 0, sizeof(s_phy));
	s_regs = static_cast<uint8_t*>(std::calloc(1, 0x10000));
	if (s_regs == nullptr)
	{
		s_frame.Log.Message("Error allocating Memory");
		return -1;
	}
	return 0;
}

void TV_CALLBACK FWshutdown()
{
	std::free(s_regs);
	s_regs = nullptr;
	s_frame.CloseLog();
}

int32_t TV_CALLBACK FWopen(uintptr_t*)
{
	s_frame.Log.Write("Opening Surrel.");
	return 0;
}

void TV_CALLBACK FWclose()
{
	s_frame.Log.Write("Closing Surrel.");
}

uint32_t TV_CALLBACK FWread32(uint32_t address)
{
	uint32_t value;
	switch (address)
	{
		case 0x1F808400: value = 0xFFC00001; break;
		case 0x1F80847C: value = 0x10000001; break;
		default: value = Reg(address); break;
	}
	s_frame.Log.Write("FW read mem 0x%x: 0x%x", address, value);
	return value;
}

void TV_CALLBACK FWwrite32(uint32_t address, uint32_t value)
{
	switch (address)
	{
		case 0x1F808408: Reg(address) = value & 0xFF7FFFFF; break;
		case 0x1F808410: Reg(address) = 8; break;
		case PhyAccess:
			Reg(address) = value;
			if (value & 0x40000000)
				PhyWrite();
			else if (value & 0x80000000)
				PhyRead();
			break;
		// Interrupt status registers: writing 1 clears a bit.
		case IntStatus:
		case 0x1F808428:
		case 0x1F808430: Reg(address) &= ~value; break;
		default: Reg(address) = value; break;
	}
	s_frame.Log.Write("FW write mem 0x%x: 0x%x", address, value);
}

void TV_CALLBACK FWirqCallback(PluginCallback callback)
{
	s_irq = callback;
}

void TV_CALLBACK FWsetSettingsDir(const char* folder)
{
	s_frame.SetSettingsDir(folder);
}

int32_t TV_CALLBACK FWtest()
{
	return 0;
}

void TV_CALLBACK FWabout()
{
	s_frame.About();
}

void TV_CALLBACK FWconfigure()
{
	s_frame.Configure();
}

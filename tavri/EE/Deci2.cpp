// The debug-call channel of the development kit's firmware: a SYSCALL with r3 = +-0x7C prints text on
// the EE console or reaches the channel's calls (open, close, send, kernel text).

#include "EE/Cop0.h"

#include "EE/PhysicalMemory.h"
#include "Hw/EeHwRegs.h"
#include "Hw/ShiftJis.h"
#include "Memory/EeMemory.h"
#include "Memory/vtlb.h"
#include "debug/TraceLog.h"

#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"

#include <algorithm>
#include <cstring>

u32 deci2Address = 0;
u32 deci2Handler = 0;
char deci2Buffer[256] = {};

namespace
{
// A request block of four words at a physical address, or null when it has no host memory.
u32* RequestBlockAt(u32 physical)
{
	u8* host = eePhysicalHost(physical);
	if (!host || eePhysicalHost(physical + 15) != host + 15)
		return nullptr;
	return reinterpret_cast<u32*>(host);
}

// One line of the emulated EE console, in its colour, converted from Shift-JIS.
void PrintEeText(const std::string& text)
{
	Console.WriteLine(ConsoleColor::Cyan, L"%ls", ShiftJisToWide(text.c_str()).wc_str());
}

// The text of a send, located like a DMA address (the scratchpad bit, RAM, the scratchpad's own
// window) with its low four bits kept, and cut where the memory it lies in ends.
std::string SendText(u32 address, u32 length)
{
	std::string text;
	const u8* host = nullptr;
	u32 room = 0;
	if (address & 0x80000000)
	{
		const u32 offset = (address & 0x3FF0) | (address & 0xF);
		host = eeMemory->Scratch + offset;
		room = EeMemoryLayout::ScratchSize - offset;
	}
	else if (address < EeMemoryLayout::MainSize)
	{
		host = eeMemory->Main + address;
		room = EeMemoryLayout::MainSize - address;
	}
	else if (address < 0x10000000)
		return text; // the DMA dummy area: reads as zeros
	else if (address < 0x10004000)
	{
		const u32 offset = address & 0x3FFF;
		host = eeMemory->Scratch + offset;
		room = EeMemoryLayout::ScratchSize - offset;
	}
	else
	{
		Console.Error("*Tavri*: DMA error: %8.8x", address & ~0xFu);
		return eePhysicalString(address, length);
	}
	text.assign(reinterpret_cast<const char*>(host), std::min(length, room));
	return text;
}
} // namespace

int Deci2Call(u32 call, u32* request)
{
	if (call > 16)
		return -1;

	switch (call)
	{
		case 1: // open
			if (request)
			{
				deci2Address = request[1];
				deci2Handler = request[2];
			}
			else
			{
				deci2Handler = 0;
				if (DevelLogEnabled)
					DevConsole.Warning("Deci2Call.Open > NULL address ignored.");
			}
			return 1;

		case 2: // close
			deci2Address = 0;
			deci2Handler = 0;
			return 1;

		case 3: // send
			if (deci2Address)
			{
				if (u32* block = RequestBlockAt(deci2Address))
				{
					if (block[1] > 12)
					{
						const std::string text = SendText(block[4] + 12, std::min<u32>(block[1] - 12, 255));
						std::memcpy(deci2Buffer, text.data(), text.size());
						deci2Buffer[text.size()] = 0;
						if (SysConsole.eeConsole.IsActive())
							PrintEeText(deci2Buffer);
					}
					block[3] = 0;
				}
			}
			return 1;

		case 4:
		case 5:
		case 6: return 1;

		case 16: // kernel text
			if (request && SysConsole.deci2.IsActive())
				PrintEeText(eePhysicalString(request[0], EeMemoryLayout::MainSize));
			return 1;

		default: return 0;
	}
}

void eeDebugCallReset()
{
	deci2Address = 0;
	deci2Handler = 0;
	std::memset(deci2Buffer, 0, sizeof(deci2Buffer));
}

void eeSyscallDebugCall()
{
	const u32 r3 = cpuRegs.gpr[3].UL[0];
	const u32 magnitude = static_cast<s32>(r3) < 0 ? 0u - r3 : r3;
	if ((magnitude & 0xFF) != 0x7C)
		return;

	const u32 call = cpuRegs.gpr[4].UL[0];
	const u32 address = cpuRegs.gpr[5].UL[0];
	if (call == 0x10)
	{
		// r5 points at a word holding the physical address of the text.
		const u32 text = vtlbRead32(address);
		if (SysConsole.eeConsole.IsActive())
			PrintEeText(eePhysicalString(text, EeMemoryLayout::MainSize));
	}
	else
		Deci2Call(call, RequestBlockAt(address));
}

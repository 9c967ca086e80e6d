// Page 0x1f803000 of the IOP's I/O space: the standard output port of IOP programs.

#include "IOP/IopHw.h"

#include "Hw/ShiftJis.h"
#include "debug/TraceLog.h"

#include "Utilities/Console.h"

namespace
{
constexpr u32 stdoutAddress = 0x1f80380c;

// The IOP's standard output port collects a line; a carriage return counts as a line feed, and a
// line feed right after it is dropped.
struct StdoutLine
{
	char text[1024];
	u32 length = 0;
	bool afterCr = false;
};
StdoutLine stdoutLine;

void stdoutPut(u8 c)
{
	StdoutLine& line = stdoutLine;
	if (c == '\r')
	{
		line.text[line.length++] = '\n';
		line.afterCr = true;
	}
	else if (c == '\n' && line.afterCr)
	{
		line.afterCr = false;
		return;
	}
	else
	{
		line.text[line.length++] = static_cast<char>(c);
		line.afterCr = false;
	}
	if (line.length == sizeof(line.text) - 1 || line.text[line.length - 1] == '\n')
	{
		line.text[line.length] = 0;
		const ConsoleColourGuard colour(ConsoleColor::Yellow); // the IOP console colour, 8
		Console.WriteRaw(ShiftJisToWide(line.text));
		line.length = 0;
	}
}
} // namespace

u8 __fastcall iopHwRead8Page3(u32 address)
{
	// Read by the firmware while it probes the console's hardware.
	if ((address & 0x1fffffff) == 0x1f803100)
		return 0x10;
	return iopHw8(address);
}
u16 __fastcall iopHwRead16Page3(u32 address)
{
	return iopHw16(address);
}
u32 __fastcall iopHwRead32Page3(u32 address)
{
	return iopHw32(address);
}

void __fastcall iopHwWrite8Page3(u32 address, u8 value)
{
	if ((address & 0x1fffffff) == stdoutAddress && SysConsole.iopConsole.IsActive())
		stdoutPut(value);
	iopHw8(address) = value;
}
void __fastcall iopHwWrite16Page3(u32 address, u16 value)
{
	iopHw16(address) = value;
}
void __fastcall iopHwWrite32Page3(u32 address, u32 value)
{
	iopHw16(address) = static_cast<u16>(value);
}

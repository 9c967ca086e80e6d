// IPU registers, commands and the resumable command processor.

#include <cstring>

#include "Config.h"
#include "EE/EventTest.h"
#include "EE/R5900.h"
#include "Hw/EeHwRegs.h"
#include "Hw/Intc.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include "IPU/Ipu.h"
#include "IPU/IpuDecoder.h"

// Runs the IPU's commands and answers its register accesses. A command write reaches
// ipuStartCommand, which finishes BCLR and SETTH on the spot and otherwise sets BUSY and calls
// ipuProcessCommand, where the top four bits of the word pick a runner. A runner that returns
// false is short of input bits or output room; its progress stays in ipuCommand.pos, and a
// register read made while BUSY is set enters it again. One that returns true leads to
// completeCommand, which makes the unit idle and interrupts.
IpuCommandState ipuCommand = {0, {0, 0, 0, 0, 0, 0}, IpuIdleCommand};
u16 ipuVqClut[16];
u8 ipuTh0, ipuTh1;
u32 ipuLastCbp;

namespace
{

// BCLR and SETTH complete at once and say so on INTC source 8.
void raiseIpuInterrupt()
{
	raiseIntcInterrupt(8);
}

void scheduleToIpu(s32 cycles)
{
	eeScheduleInterrupt(eeEventToIpuDma, cycles);
}

// The to-IPU channel parks itself with this mark in its event delay when the FIFO is full.
bool toIpuWaiting()
{
	return cpuRegs.eCycle[eeEventToIpuDma] == 0x9999;
}

// Values of the top four bits of a command word: 0x58000000 is SETIQ with its bit 27 set.
enum IpuCommandCode : u32
{
	CmdBclr = 0,
	CmdIdec = 1,
	CmdBdec = 2,
	CmdVdec = 3,
	CmdFdec = 4,
	CmdSetIq = 5,
	CmdSetVq = 6,
	CmdCsc = 7,
	CmdPack = 8,
	CmdSetTh = 9,
};

IpuCommandState& cmd()
{
	return ipuCommand;
}

void clearCommandState()
{
	ipuCommand = {};
	// The idle word has code 15, for which ipuProcessCommand has no case, so a stray call runs
	// nothing.
	ipuCommand.current = IpuIdleCommand;
}

// Every command ends the same way: the decoding commands leave the next 32 bits in BSTOP and
// drop their busy bits; then the unit goes idle and interrupts.
void completeCommand(bool decoding)
{
	IpuRegisters& r = ipuRegs();
	if (decoding)
	{
		// Relies on the runner's last step having found 32 bits ready; nothing is checked again
		// here.
		r.topBstop = ipuBitsPeek(32);
		r.topBusy &= ~IpuBusyBit;
		r.cmdBusy &= ~IpuBusyBit;
	}
	r.ctrl.BUSY = 0;
	cmd().current = IpuIdleCommand;
	ipuMachine.raiseInterrupt();
}

// After a slice or macroblock: a zero byte next means a start code follows, so the stream is
// brought to the byte boundary where it begins.
bool checkStartCode()
{
	// Returning false leaves the caller at this step, so the test is repeated once more input has
	// arrived.
	if (!ipuBitsReady(8))
		return false;
	if (ipuBitsPeek(8) == 0)
	{
		// With BP at 13, 3 bits are skipped to reach 16; a position already on a byte boundary
		// stays put, and the zero byte itself is not consumed.
		if (ipuWindow.BP & 7)
			ipuBitsSkip(8 - (ipuWindow.BP & 7));
		ipuRegs().ctrl.SCD = 1;
	}
	return true;
}

bool finishWithBstop()
{
	if (!ipuBitsReady(32))
		return false;
	ipuRegs().topBstop = ipuBitsPeek(32);
	return true;
}

void resetDcPredictors()
{
	// The middle of the DC range at the chosen precision: 128 for precision 0, 256 for 1, 512 for
	// 2, 1024 for 3.
	const s16 v = static_cast<s16>(128 << ipuDecoder.intraDcPrecision);
	ipuDecoder.dcPredictor[0] = ipuDecoder.dcPredictor[1] = ipuDecoder.dcPredictor[2] = v;
}

// The decoder fields IDEC and BDEC take from IPU_CTRL.
void takeControlFields(u32 word)
{
	const IpuCtrl ctrl = ipuRegs().ctrl;
	IpuDecoder& d = ipuDecoder;
	d.mpeg1 = ctrl.MP1;
	d.codingType = 1;
	d.intraVlcFormat = ctrl.IVF;
	d.quantizerScaleType = ctrl.QST;
	d.intraDcPrecision = ctrl.IDP;
	d.alternateScan = ctrl.AS;
	d.quantizerScale = ipuMapQuantizerScale((word >> 16) & 0x1f, ctrl.QST);
}

// Enters at the step saved in pos[0] and falls through from there. A step's successor is stored
// only once the step has succeeded, so a call stalled in step 3 comes back to the start code check
// without decoding the slice again or resetting the predictors.
bool runIdec()
{
	IpuCommandState& s = cmd();
	IpuCtrl& ctrl = ipuRegs().ctrl;
	switch (s.pos[0])
	{
		case 0:
			resetDcPredictors();
			ctrl.ECD = 0;
			ipuRegs().topBstop = 0;
			s.pos[0] = 1;
			[[fallthrough]];
		case 1:
			if (!ipuBitsReady(32))
				return false;
			s.pos[0] = 2;
			[[fallthrough]];
		case 2:
			if (!ipuDecodeSlice())
				return false;
			ipuLastCbp = ipuDecoder.codedBlockPattern;
			// Must come before checkStartCode, which sets the bit again when a start code follows.
			ctrl.SCD = 0;
			s.pos[0] = 3;
			[[fallthrough]];
		case 3:
			if (!checkStartCode())
				return false;
			s.pos[0] = 4;
			[[fallthrough]];
		case 4: return finishWithBstop();
		default: return true;
	}
}

// Same stepping scheme as runIdec, for a single macroblock, with one more step that waits for
// output room.
bool runBdec()
{
	IpuCommandState& s = cmd();
	IpuCtrl& ctrl = ipuRegs().ctrl;
	switch (s.pos[0])
	{
		case 0:
			// Without the reset bit in the command word, the predictors carry on from the previous
			// macroblock. The reset uses the precision that takeControlFields stored when the
			// command started.
			if (ipuDecoder.dcReset)
				resetDcPredictors();
			ctrl.ECD = 0;
			ipuRegs().topBstop = 0;
			std::memset(&ipuDecoder.mb8, 0, sizeof(ipuDecoder.mb8));
			std::memset(&ipuDecoder.mb16, 0, sizeof(ipuDecoder.mb16));
			s.pos[0] = 1;
			[[fallthrough]];
		case 1:
			if (!ipuBitsReady(32))
				return false;
			s.pos[0] = 2;
			[[fallthrough]];
		case 2:
			if (!ipuDecodeMacroblock())
				return false;
			ipuLastCbp = ipuDecoder.codedBlockPattern;
			ctrl.SCD = 0;
			s.pos[0] = 3;
			[[fallthrough]];
		case 3:
			// The step was saved before this call, so a full output FIFO delays only the flush and
			// the macroblock is not decoded twice.
			if (!ipuFlushOutput())
				return false;
			ipuSkippedAddresses = 0;
			s.pos[0] = 4;
			[[fallthrough]];
		case 4:
			if (!checkStartCode())
				return false;
			s.pos[0] = 5;
			[[fallthrough]];
		case 5: return finishWithBstop();
		default: return true;
	}
}

bool runVdec()
{
	IpuCommandState& s = cmd();
	IpuRegisters& r = ipuRegs();
	if (s.pos[0] == 0)
	{
		if (!ipuBitsReady(32))
			return false;
		u32 result;
		// Bits 26-27 of the command word choose which kind of code is read.
		switch ((s.current >> 26) & 3)
		{
			case 0: result = ipuGetMacroblockAddressIncrement(); break;
			case 1:
				// Set before the modes are read, because the MPEG macroblock type codes depend on
				// the picture type.
				ipuDecoder.frameDctOnly = 1;
				ipuDecoder.codingType = r.ctrl.PCT;
				result = ipuGetMacroblockModes();
				break;
			case 2: result = ipuGetMotionCode(); break;
			default: result = ipuGetDualPrimeVector(); break;
		}
		r.cmdData = result;
		// A result of 0 is reported as a decoding error.
		r.ctrl.ECD = result == 0;
		// The code has been consumed by now; if BSTOP must wait for more bits, the next call goes
		// straight to finishWithBstop.
		s.pos[0] = 1;
	}
	return finishWithBstop();
}

// Only peeks, so the stream moves by no more than the skip done in ipuStartCommand. A following
// FDEC with a skip of 0 gives the same 32 bits.
bool runFdec()
{
	if (!ipuBitsReady(32))
		return false;
	IpuRegisters& r = ipuRegs();
	r.cmdData = r.topBstop = ipuBitsPeek(32);
	return true;
}
} // namespace

IpuMachineLinks ipuMachine = {raiseIpuInterrupt, scheduleToIpu, toIpuWaiting};

// The registers live in the EE hardware image, so they travel with it in savestates.
IpuRegisters& ipuRegs()
{
	return *reinterpret_cast<IpuRegisters*>(&eeHwRegs[0x2000]);
}

// --------------------------------------------------------------------------------------------
// Registers
// --------------------------------------------------------------------------------------------

u32 ipuRead32(u32 offset)
{
	IpuRegisters& r = ipuRegs();
	// A program polling the register moves the command forward, and the value returned below
	// already reflects a command that finished here.
	if (r.ctrl.BUSY)
		ipuProcessCommand();
	switch (offset & 0x3c)
	{
		case 0x10:
			// Replaces bits 0-3 and 8-13 with the live input count and pattern; the output count
			// in bits 4-7 is kept because this field is its only home.
			r.ctrl._u32 = (r.ctrl._u32 & ~0x3F0Fu) | ((ipuLastCbp & 0x3f) << 8) | (ipuWindow.IFC & 0xf);
			return r.ctrl._u32;
		// FP 2, IFC 3 and BP 17 give 0x20311.
		case 0x20: r.bp = (ipuWindow.FP << 16) | (ipuWindow.IFC << 8) | (ipuWindow.BP & 0x7f); return r.bp;
		default: return reinterpret_cast<const u32*>(&r)[(offset & 0x3c) / 4];
	}
}

u64 ipuRead64(u32 offset)
{
	IpuRegisters& r = ipuRegs();
	if (r.ctrl.BUSY)
		ipuProcessCommand();
	if ((offset & 0x38) == 0x10 && DevelLogEnabled)
		DevConsole.Warning("reading 64bit IPU ctrl");
	u64 v;
	// Copies the stored words as they are; the live counts and bit position are merged in only by
	// ipuRead32.
	std::memcpy(&v, reinterpret_cast<const u8*>(&r) + (offset & 0x38), 8);
	return v;
}

void ipuWrite32(u32 offset, u32 value)
{
	IpuRegisters& r = ipuRegs();
	switch (offset & 0x3c)
	{
		case 0x00: ipuStartCommand(value); break;
		case 0x10:
		{
			IpuCtrl ctrl;
			// The program sets bits 16-17, 20-26 and 30, which are the decoding fields and RST.
			// BUSY and the low 16 status bits keep their current values.
			ctrl._u32 = (value & 0x47F30000u) | (r.ctrl._u32 & 0x8000FFFFu);
			if (ctrl.IDP == 3)
			{
				Console.WriteLine("IPU Invalid Intra DC Precision, switching to 9 bits");
				ctrl.IDP = 1;
			}
			r.ctrl = ctrl;
			// The reset zeroes the whole control register, so RST does not stay set and the fields
			// just written are dropped as well.
			if (ctrl.RST)
				ipuSoftReset();
			break;
		}
		default: reinterpret_cast<u32*>(&r)[(offset & 0x3c) / 4] = value; break;
	}
}

void ipuWrite64(u32 offset, u64 value)
{
	IpuRegisters& r = ipuRegs();
	if ((offset & 0x38) == 0x00)
	{
		// The command is the low word; the high word is ignored.
		ipuStartCommand(static_cast<u32>(value));
		return;
	}
	std::memcpy(reinterpret_cast<u8*>(&r) + (offset & 0x38), &value, 8);
}

// --------------------------------------------------------------------------------------------
// Commands
// --------------------------------------------------------------------------------------------

void ipuClearInputFifo(u32 bp)
{
	IpuRegisters& r = ipuRegs();
	std::memset(&ipuFifo.in, 0, sizeof(ipuFifo.in));
	r.ctrl._u32 &= ~0xFu;
	std::memset(&ipuWindow, 0, sizeof(ipuWindow));
	r.ctrl.BUSY = 0;
	r.cmdBusy &= ~IpuBusyBit;
	// Has to follow the clearing of the window, which would set the position back to 0.
	ipuWindow.BP = bp;
}

void ipuStartCommand(u32 word)
{
	IpuRegisters& r = ipuRegs();
	IpuDecoder& d = ipuDecoder;
	r.ctrl.ECD = 0;
	r.ctrl.SCD = 0;
	// Drops the progress of any command still running, so the new one starts at step 0.
	ipuCommand = {};
	ipuCommand.current = word;

	switch (word >> 28)
	{
		case CmdBclr:
			ipuClearInputFifo(word & 0x7f);
			ipuMachine.raiseInterrupt();
			r.ctrl.BUSY = 0;
			return;

		case CmdSetTh:
			ipuTh0 = static_cast<u8>(word);
			ipuTh1 = static_cast<u8>(word >> 16);
			ipuMachine.raiseInterrupt();
			r.ctrl.BUSY = 0;
			return;

		case CmdIdec:
			// The skip of 0 to 63 bits is done here and not in the runner, which may be entered
			// many times for one command.
			ipuBitsSkip(word & 0x3f);
			r.ctrl.PCT = 1;
			takeControlFields(word);
			d.frameDctOnly = !((word >> 24) & 1);
			d.signOffset = (word >> 25) & 1;
			d.dither = (word >> 26) & 1;
			d.outputFormat = (word >> 27) & 1;
			d.dcReset = 1;
			// A command that replaced a busy one may have left a block half decoded.
			std::memset(d.coefficients, 0, sizeof(d.coefficients));
			r.topBusy |= IpuBusyBit;
			break;

		case CmdBdec:
			ipuBitsSkip(word & 0x3f);
			takeControlFields(word);
			// BDEC has no macroblock header to decode, so the modes come from the command word:
			// bit 27 selects intra or pattern, bit 25 interlaced DCT.
			d.macroblockModes = (((word >> 27) & 1) ? MacroblockIntra : MacroblockPattern) |
								(((word >> 25) & 1) ? MacroblockInterlacedDct : 0);
			d.dcReset = (word >> 26) & 1;
			std::memset(&d.mb8, 0, sizeof(d.mb8));
			std::memset(&d.mb16, 0, sizeof(d.mb16));
			std::memset(d.coefficients, 0, sizeof(d.coefficients));
			r.topBusy |= IpuBusyBit;
			break;

		case CmdVdec:
		case CmdFdec:
			ipuBitsSkip(word & 0x3f);
			r.cmdBusy |= IpuBusyBit;
			r.topBusy |= IpuBusyBit;
			break;

		case CmdSetIq: ipuBitsSkip(word & 0x3f); break;

		case CmdSetVq:
		case CmdCsc:
		case CmdPack: break;

		default:
			// No command has codes 10-15; the write only leaves its word behind.
			return;
	}

	// Set before the first run: a command that completes at once has BUSY cleared by
	// completeCommand, and setting it afterwards would leave the unit busy with an idle word.
	r.ctrl.BUSY = 1;
	ipuProcessCommand();
}

bool ipuSetIq(u32 word)
{
	IpuCommandState& s = cmd();
	u8* matrix = ((word >> 27) & 1) ? ipuDecoder.nonIntraMatrix : ipuDecoder.intraMatrix;
	// Loads 64 bytes in steps of 8. pos[0] counts the finished steps, so a load that stalls at 3
	// resumes at byte 24.
	for (; s.pos[0] < 8; ++s.pos[0])
	{
		if (!ipuBitsCopy64(matrix + 8 * s.pos[0]))
			return false;
	}
	return true;
}

bool ipuSetVq()
{
	IpuCommandState& s = cmd();
	u8* table = reinterpret_cast<u8*>(ipuVqClut);
	// Four steps of 8 bytes fill the 16 two-byte entries, resuming like ipuSetIq.
	for (; s.pos[0] < 4; ++s.pos[0])
	{
		if (!ipuBitsCopy64(table + 8 * s.pos[0]))
			return false;
	}
	return true;
}

void ipuProcessCommand()
{
	const u32 word = cmd().current;
	bool done;
	bool decoding = false;
	switch (word >> 28)
	{
		case CmdIdec:
			done = runIdec();
			decoding = true;
			break;
		case CmdBdec:
			done = runBdec();
			decoding = true;
			break;
		case CmdVdec:
			done = runVdec();
			decoding = true;
			break;
		case CmdFdec:
			done = runFdec();
			decoding = true;
			break;
		case CmdSetIq: done = ipuSetIq(word); break;
		case CmdSetVq: done = ipuSetVq(); break;
		case CmdCsc: done = ipuCmdCsc(); break;
		case CmdPack: done = ipuCmdPack(); break;
		default:
			// Busy without a runnable command (idle word, or a state that says so): nothing to run.
			return;
	}
	// Otherwise BUSY stays set and the command word stays current, so the next call continues it.
	if (done)
		completeCommand(decoding);
}

// --------------------------------------------------------------------------------------------
// Resets
// --------------------------------------------------------------------------------------------

void ipuSoftReset()
{
	// Leaves the decoder alone, including the quantiser matrices loaded by SETIQ; ipuHardReset
	// clears those too.
	IpuRegisters& r = ipuRegs();
	ipuClearFifos();
	ipuLastCbp = 0;
	r.ctrl._u32 = 0;
	r.topBstop = 0;
	clearCommandState();
	r.cmdBusy &= ~IpuBusyBit;
	std::memset(&ipuWindow, 0, sizeof(ipuWindow));
}

void ipuHardReset()
{
	std::memset(&ipuRegs(), 0, sizeof(IpuRegisters));
	std::memset(&ipuWindow, 0, sizeof(ipuWindow));
	std::memset(&ipuDecoder, 0, sizeof(ipuDecoder));
	// The one decoder field whose reset value is not 0, so it is set after the clearing.
	ipuDecoder.pictureStructure = 3;
	std::memset(&ipuFifo, 0, sizeof(ipuFifo));
	clearCommandState();
	ipuSkippedAddresses = 0;
}

// --------------------------------------------------------------------------------------------
// State checks
// --------------------------------------------------------------------------------------------

wxString ipuCheckLoadedState()
{
	auto fifoProblem = [](const IpuFifo& f, u32 count, const char* name) -> wxString
	{
		if (f.readpos >= 32 || (f.readpos & 3) || f.writepos >= 32 || (f.writepos & 3))
			return wxString::Format("IPU %s FIFO position out of range (read %u, write %u)", name, f.readpos,
									f.writepos);
		// Read position 24 with count 3 needs write position (24 + 12) % 32 = 4. Equal positions
		// fit both count 0 and count 8, so only the count tells empty from full.
		if (count > 8 || (f.readpos + 4 * count) % 32 != f.writepos)
			return wxString::Format("IPU %s FIFO count %u does not match its positions (read %u, write %u)", name,
									count, f.readpos, f.writepos);
		return wxString();
	};
	// Each count is taken from where it is live: the bit window for input, the control register
	// for output.
	wxString problem = fifoProblem(ipuFifo.in, ipuWindow.IFC, "input");
	if (problem.empty())
		problem = fifoProblem(ipuFifo.out, ipuRegs().ctrl.OFC, "output");
	if (!problem.empty())
		return problem;

	if (ipuWindow.BP >= 128 || ipuWindow.FP > 2)
		return wxString::Format("IPU bit position %u or window fill %u out of range", ipuWindow.BP, ipuWindow.FP);

	const IpuDecoder& d = ipuDecoder;
	// The output entries are taken from the decoder's macroblock buffers and nothing beyond.
	constexpr u32 outputEntries = (offsetof(IpuDecoder, outputCount) - offsetof(IpuDecoder, mb8)) / 16;
	// The index is tested first so that the subtraction cannot wrap below 0.
	if (d.outputIndex > outputEntries || d.outputCount > outputEntries - d.outputIndex)
		return wxString::Format("IPU output index %u and count %u out of range", d.outputIndex, d.outputCount);
	if (d.intraDcPrecision < 0 || d.intraDcPrecision > 3)
		return wxString::Format("IPU intra DC precision %d out of range", d.intraDcPrecision);

	const IpuCommandState& s = ipuCommand;
	// The highest value accepted for each resumption point, whichever command is current; a runner
	// may use less, such as 8 for pos[0] in SETIQ.
	static const s32 limits[6] = {48, 64, 6, 1, 64, 1};
	if (s.index < 0 || s.index > 0x7ff)
		return wxString::Format("IPU macroblock index %d out of range", s.index);
	for (int i = 0; i < 6; ++i)
	{
		// Positions are used as offsets: a negative pos[0] would make ipuSetIq write in front of
		// its matrix.
		if (s.pos[i] < 0 || s.pos[i] > limits[i])
			return wxString::Format("IPU command position %d holds %d, out of range", i, s.pos[i]);
	}
	return wxString();
}

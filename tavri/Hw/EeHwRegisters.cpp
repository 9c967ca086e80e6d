// The word rules of the EE hardware window's counter pages (0x0-0x1), DMA channel and controller pages
// (0x8-0xE) and page 0xF, the serial console behind SIO_TXFIFO, and the reset of the whole window.

#include "Hw/DataPathRegs.h"
#include "Hw/Dma.h"
#include "Hw/EeHwPages.h"
#include "Hw/EeHwRegs.h"
#include "Hw/GifDma.h"
#include "Hw/Intc.h"
#include "Hw/ShiftJis.h"
#include "Hw/Sif.h"
#include "Hw/SprDma.h"

#include "Config.h"
#include "EE/Counters.h"
#include "EE/R5900.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
#include "IPU/Ipu.h"
#include "System/Plugins.h"
#include "VIF/Vif.h"
#include "debug/TraceLog.h"
#include "x86/VifUnpackSSE.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/VirtualMemory.h"

#include <cstring>

namespace
{
constexpr u32 VIF1_MADR = 0x10009010;
constexpr u32 VIF1_QWC = 0x10009020;
constexpr u32 DMAC_STAT_ALIAS = 0x1000e100;
constexpr u32 SIO_ISR = 0x1000f130;
constexpr u32 SIO_TXFIFO = 0x1000f180;
constexpr u32 SBUS_F220 = 0x1000f220;
constexpr u32 SBUS_F230 = 0x1000f230;
constexpr u32 SBUS_F240 = 0x1000f240;
constexpr u32 SBUS_F260 = 0x1000f260;
constexpr u32 MCH_UNKNOWN = 0x1000f410;
constexpr u32 MCH_RICM = 0x1000f430;
constexpr u32 MCH_DRD = 0x1000f440;
constexpr u32 DMAC_ENABLEW = 0x1000f590;

// RDRAM initialisation: INIT reads of MCH_DRD answered since the firmware last started one.
u32 s_rdramInitCount = 0;

// The EE serial console's line being assembled.
struct SioLine
{
	// Holds at most 1022 characters between two calls of eeHwSioWriteByte: the 1023rd flushes the
	// line, which leaves the last byte for the terminating zero.
	char text[1024];
	u32 count = 0;
	bool afterCr = false;
} s_sioLine;

// Set by the first eeHwReset and never cleared, so the one-time part of the reset runs once per
// process.
bool s_hwResetDone = false;

// Bits 16-23 of DMAC_ENABLER. Channels may start only while this is 0; dmacWriteChannelControl
// treats exactly 1 as the suspended state in which a running channel's CHCR can be edited.
__fi u32 SuspendByte()
{
	return (eeHw32(DMAC_ENABLER) >> 16) & 0xff;
}

// VIF1_MADR as the VIF FIFO game fix shows it: the address after the transfer.
u32 ImageWord(u32 addr)
{
	const u32 word = addr & ~3u;
	if (word == VIF1_MADR && EmuConfig.Gamefixes.VIFFIFOHack)
		return eeHw32(VIF1_MADR) + 16 * (eeHw32(VIF1_QWC) & 0xffff);
	return eeHw32(word);
}

// ---- counters ----
u32 CounterRead(u32 addr)
{
	// The counters lie 0x800 apart, so address bits 11-12 are the index: 0x10001810 gives counter
	// 3, base 0x10001800, and offset 0x10, its mode.
	const u32 n = (addr >> 11) & 3;
	const u32 word = addr & ~3u;
	const u32 base = 0x10000000 + n * 0x800;
	if (word == base)
		return eeCounterReadCount(n) & 0xffff;
	if (word == base + 0x10)
		return eeCounters[n].mode & 0xffff;
	if (word == base + 0x20)
		return eeCounters[n].target & 0xffff;
	// Only counters 0 and 1 have a hold register; for 2 and 3 this offset falls through to the
	// plain image word.
	if (word == base + 0x30 && n < 2)
		return eeCounters[n].hold & 0xffff;
	return eeHw32(word) & 0xffff;
}

void CounterWrite(u32 addr, u32 value)
{
	const u32 n = (addr >> 11) & 3;
	const u32 word = addr & ~3u;
	const u32 base = 0x10000000 + n * 0x800;
	if (word == base)
		eeCounterWriteCount(n, value);
	else if (word == base + 0x10)
		eeCounterWriteMode(n, value);
	else if (word == base + 0x20)
		eeCounterWriteTarget(n, value);
	else if (word == base + 0x30 && n < 2)
		eeCounterWriteHold(n, value);
	else
		eeHw32(word) = value;
}

// ---- DMA channels and controller ----
// The channel whose CHCR lies at `word`, or -1.
int ChannelOfChcr(u32 word)
{
	for (u32 n = 0; n < DmaChannelCount; ++n)
		if (DmaChcrAddress[n] == word)
			return static_cast<int>(n);
	return -1;
}

// A channel's event sources: the channel's own, and for VIF1 and GIF their MFIFO sources.
u32 ChannelSources(u32 channel)
{
	// The same bit numbers serve cpuRegs.interrupt and dmacQueuedChannels. For the GIF the mask is
	// 0x804, bits 2 and 11.
	switch (channel)
	{
		case DmaVif1: return (1u << 1) | (1u << 10);
		case DmaGif: return (1u << 2) | (1u << 11);
		default: return 1u << channel;
	}
}

} // namespace

void dmaStartChannel(u32 channel)
{
	// A count from elsewhere than the register (a loaded state) is cut to the register's 16 bits too.
	if (channel != DmaFromIpu && channel != DmaToIpu)
		dmaChannelRegs(channel).qwc &= 0xffff;
	// The default case is channel 9, toSPR.
	switch (channel)
	{
		case DmaVif0: vif0DmaStart(); break;
		case DmaVif1: vif1DmaStart(); break;
		case DmaGif: gifDmaStart(); break;
		case DmaFromIpu: ipu0DmaStart(); break;
		case DmaToIpu: ipu1DmaStart(); break;
		case DmaSif0: sif0DmaStart(); break;
		case DmaSif1: sif1DmaStart(); break;
		case DmaSif2: sif2DmaStart(); break;
		case DmaFromSpr: sprFromDmaStart(); break;
		default: sprToDmaStart(); break;
	}
}

namespace
{
void StopChannel(u32 channel)
{
	// Both masks have to be cleared: a pending event could still run a step of the stopped
	// channel, and a queued bit would outlive the start it stands for.
	const u32 sources = ChannelSources(channel);
	cpuRegs.interrupt &= ~sources;
	dmacQueuedChannels &= ~sources;
}

// The DMA busy game fix: a register write to a running channel's block (or to the controller while
// its own bit 8 is set) is dropped while transfers are enabled and not suspended.
void FilteredWrite(u32 addr, u32 value, u32 busyWord)
{
	// The test on address bits 4-7 lets the register at offset 0 of a block through. busyWord is
	// the register whose bit 8 marks the block as busy: the channel's own CHCR, or DMAC_CTRL for
	// the controller.
	if (EmuConfig.Gamefixes.DMABusyHack && (addr & 0xf0) != 0 && (eeHw32(busyWord) & 0x100) &&
		(eeHw32(DMAC_CTRL) & 1) && SuspendByte() == 0)
	{
		if (DevelLogEnabled)
			DevConsole.Warning("Gamefix: Write to DMA addr %x while STR is busy! Ignoring", addr);
		return;
	}
	eeHw32(addr & ~3u) = value;
}

// QWC has 16 bits. The IPU channels keep the whole word: their starts report and refuse a count with upper bits.
bool QwcIs16Bits(u32 word)
{
	// QWC lies 0x20 above its channel's CHCR, so 0x1000A020 leads back to 0x1000A000, the GIF. An
	// address that leads to no CHCR is not a QWC and keeps all 32 bits.
	const int channel = (word & 0xff) == 0x20 ? ChannelOfChcr(word - 0x20) : -1;
	return channel >= 0 && channel != DmaFromIpu && channel != DmaToIpu;
}

void ChannelPageWrite(u32 addr, u32 value)
{
	const u32 word = addr & ~3u;
	const int channel = ChannelOfChcr(word);
	// A CHCR write has side effects and goes to the channel control. For the rest, clearing the
	// low address byte gives the CHCR of the block: 0x1000B420 becomes 0x1000B400.
	if (channel >= 0)
		dmacWriteChannelControl(static_cast<u32>(channel), value);
	else
		FilteredWrite(addr, QwcIs16Bits(word) ? value & 0xffff : value, addr & 0xffffff00);
}

void ControllerWrite(u32 addr, u32 value)
{
	const u32 word = addr & ~3u;
	switch (word)
	{
		case DMAC_CTRL:
		{
			const u32 old = eeHw32(DMAC_CTRL);
			// Stored before the release below, because dmacChannelStart reads DMAC_CTRL again and
			// would start nothing with the old value. Only a change of bit 0 from 0 to 1 releases
			// the queue.
			eeHw32(DMAC_CTRL) = value;
			if (!(old & 1) && (value & 1) && dmacQueuedChannels)
				dmacChannelStart();
			if (DevelLogEnabled && ((old ^ value) & 0x30))
				DevConsole.Warning("32bit Stall Source Changed to %x", (value >> 4) & 3);
			if (DevelLogEnabled && ((old ^ value) & 0xc0))
				DevConsole.Warning("32bit Stall Destination Changed to %x", (value >> 6) & 3);
			break;
		}
		case DMAC_STAT:
		case DMAC_STAT_ALIAS:
		{
			u32& stat = eeHw32(DMAC_STAT);
			// The upper half holds masks, which a written 1 toggles; the lower half holds status
			// bits, which a written 1 clears. With 0x00020006 stored, writing 0x00060002 gives
			// 0x0004 above and 0x0004 below, so 0x00040004.
			stat = ((stat & 0xffff0000u) ^ (value & 0xffff0000u)) | (stat & 0xffff & ~value);
			// Tested after each write, since toggling a mask on can expose a status bit that was
			// set long before.
			testDmacInterrupt();
			break;
		}
		default: FilteredWrite(addr, value, DMAC_CTRL); break;
	}
}

// ---- page 0xF ----
u32 RdramRead()
{
	const u32 ricm = eeHw32(MCH_RICM);
	if ((ricm >> 6) & 0xf)
		return 0;
	switch ((ricm >> 16) & 0xfff)
	{
		case 0x21:
			// The first two reads after s_rdramInitCount was zeroed answer 0x1f and later ones 0,
			// so a guest that counts devices until the answer changes finds two.
			if (s_rdramInitCount < 2)
			{
				++s_rdramInitCount;
				return 0x1f;
			}
			return 0;
		case 0x23: return 0x0d0d;
		case 0x24: return 0x0090;
		case 0x40: return ricm & 0x1f;
		default: return 0;
	}
}

u32 PageFRead(u32 addr)
{
	// Registers named here answer with a fixed or computed value; the others show the stored word.
	switch (addr & ~3u)
	{
		case SIO_ISR:
		case SBUS_F260:
		case MCH_UNKNOWN:
		case MCH_RICM: return 0;
		case SBUS_F240: return eeHw32(SBUS_F240) | 0xf0000102;
		case MCH_DRD: return RdramRead();
		default: return ImageWord(addr);
	}
}

void PageFWrite(u32 addr, u32 value)
{
	const u32 word = addr & ~3u;
	switch (word)
	{
		// A written 1 clears its bit: 0x0C stored and 0x04 written leaves 0x08.
		case INTC_STAT: eeHw32(INTC_STAT) &= ~value; break;
		case INTC_MASK:
			// A written 1 toggles its mask bit, so writing the same value twice restores the mask.
			// The test follows because an interrupt already flagged in INTC_STAT may just have
			// been enabled.
			eeHw32(INTC_MASK) ^= value & 0xffff;
			testIntcInterrupt();
			break;
		case SIO_TXFIFO:
			// The lowest byte goes first, as it lies in guest memory: 0x0A216948 prints "Hi!" and
			// ends the line.
			for (int i = 0; i < 4; ++i)
				eeHwSioWriteByte(static_cast<u8>(value >> (8 * i)));
			break;
		// SBUS_F220 gathers bits and SBUS_F230 drops them: writing 0x2 to each sets bit 1 in the
		// first and clears it in the second, and the other bits stay.
		case SBUS_F220: eeHw32(SBUS_F220) |= value; break;
		case SBUS_F230: eeHw32(SBUS_F230) &= ~value; break;
		// Only bit 8 can be changed by the guest; the remaining bits keep their stored value.
		case SBUS_F240: eeHw32(SBUS_F240) = (eeHw32(SBUS_F240) & ~0x100u) | (value & 0x100); break;
		case SBUS_F260: eeHw32(SBUS_F260) = 0; break;
		case MCH_RICM:
			// This command restarts the device count that RdramRead answers from, unless bit 7 of
			// MCH_DRD is set.
			if (((value >> 16) & 0xfff) == 0x21 && ((value >> 6) & 0xf) == 1 && !(eeHw32(MCH_DRD) & 0x80))
				s_rdramInitCount = 0;
			eeHw32(MCH_RICM) = value & 0x7fffffff;
			break;
		case DMAC_ENABLEW:
		{
			const u32 previous = eeHw32(DMAC_ENABLEW);
			eeHw32(DMAC_ENABLEW) = value;
			// SuspendByte and dmacChannelStart look at DMAC_ENABLER, so it must carry the new
			// value before the queue is released. The release happens when bit 16 falls from 1 to
			// 0.
			eeHw32(DMAC_ENABLER) = value;
			if ((previous & 0x10000) && !(value & 0x10000) && dmacQueuedChannels)
				dmacChannelStart();
			break;
		}
		default: eeHw32(word) = value; break;
	}
}
} // namespace

// --------------------------------------------------------------------------------------
//  Word rules
// --------------------------------------------------------------------------------------
template <>
u32 eeHwWordRead<0x0>(u32 addr)
{
	return CounterRead(addr);
}
template <>
u32 eeHwWordRead<0x1>(u32 addr)
{
	return CounterRead(addr);
}
template <>
void eeHwWordWrite<0x0>(u32 addr, u32 value)
{
	CounterWrite(addr, value);
}
template <>
void eeHwWordWrite<0x1>(u32 addr, u32 value)
{
	CounterWrite(addr, value);
}

#define TAVRI_CHANNEL_PAGE(page)                                                                                       \
	template <>                                                                                                        \
	u32 eeHwWordRead<page>(u32 addr)                                                                                   \
	{                                                                                                                  \
		return ImageWord(addr);                                                                                        \
	}                                                                                                                  \
	template <>                                                                                                        \
	void eeHwWordWrite<page>(u32 addr, u32 value)                                                                      \
	{                                                                                                                  \
		ChannelPageWrite(addr, value);                                                                                 \
	}
TAVRI_CHANNEL_PAGE(0x8)
TAVRI_CHANNEL_PAGE(0x9)
TAVRI_CHANNEL_PAGE(0xA)
TAVRI_CHANNEL_PAGE(0xB)
TAVRI_CHANNEL_PAGE(0xC)
TAVRI_CHANNEL_PAGE(0xD)
#undef TAVRI_CHANNEL_PAGE

template <>
u32 eeHwWordRead<0xE>(u32 addr)
{
	return ImageWord(addr);
}
template <>
void eeHwWordWrite<0xE>(u32 addr, u32 value)
{
	ControllerWrite(addr, value);
}

template <>
u32 eeHwWordRead<0xF>(u32 addr)
{
	return PageFRead(addr);
}
template <>
void eeHwWordWrite<0xF>(u32 addr, u32 value)
{
	PageFWrite(addr, value);
}

// The signed difference stays right when the cycle counter wraps, and the test for a positive
// value keeps the clock from being set back when the event is already due. Only the cycle count
// moves here; the event itself is not run.
u32 eeHwReadIntcStatSpin(u32 addr)
{
	// A guest loop polling INTC_STAT waits for the next event: let the EE reach it at once.
	if ((addr & ~3u) == INTC_STAT && static_cast<s32>(eeNextEventCycle - cpuRegs.cycle) > 0)
		cpuRegs.cycle = eeNextEventCycle;
	return PageFRead(addr);
}

// --------------------------------------------------------------------------------------
//  Serial console
// --------------------------------------------------------------------------------------
void eeConsoleWriteLine(const wxString& text)
{
	// The colour is restored afterwards so that the emulator's own messages keep theirs.
	const ConsoleColor previous = Console.GetColor();
	Console.SetColor(ConsoleColor::Cyan);
	Console.WriteRaw(text);
	Console.SetColor(previous);
}

void eeHwSioWriteByte(u8 value)
{
	SioLine& line = s_sioLine;
	if (value == 0x0d)
	{
		// A carriage return is stored as a line feed and so ends the line at once; afterCr then
		// makes CR LF count as one line end instead of printing an empty line.
		line.text[line.count++] = 0x0a;
		line.afterCr = true;
	}
	else if (value == 0x0a && line.afterCr)
	{
		// afterCr stays set, so further line feeds are dropped too until another byte arrives.
		return;
	}
	else
	{
		line.text[line.count++] = static_cast<char>(value);
		line.afterCr = false;
	}

	// A line goes out at its line feed, or at 1023 characters without one.
	if (line.count == sizeof(line.text) - 1 || (line.count > 0 && line.text[line.count - 1] == 0x0a))
	{
		line.text[line.count] = 0;
		if (SysConsole.eeConsole.IsActive())
			eeConsoleWriteLine(ShiftJisToWide(line.text));
		// Emptied even when the console is switched off; otherwise the buffer would run full.
		line.count = 0;
	}
}

// --------------------------------------------------------------------------------------
//  DMA channel control
// --------------------------------------------------------------------------------------
u32 dmacQueuedChannels = 0;

void dmacWriteChannelControl(u32 channel, u32 value)
{
	u32& chcr = eeHw32(DmaChcrAddress[channel]);
	const u32 old = chcr;
	if (old & ChcrStr)
	{
		if (SuspendByte() == 1)
		{
			// Suspended: the tag half stays; the control half may stop the channel.
			if (!(value & ChcrStr))
				StopChannel(channel);
			// Example: 0x70000105 stored and 0x00000005 written gives 0x70000005, which is stopped
			// with its tag half kept.
			chcr = (old & 0xffff0000u) | (value & 0xffff);
		}
		else if (!(value & ChcrStr))
		{
			// Outside suspension only STR is taken from the written value; mode and tag bits stay
			// as they were.
			chcr = old & ~ChcrStr;
			StopChannel(channel);
		}
		// A running channel ignores a write that keeps STR set.
		return;
	}
	// Stored even when the start has to wait, because dmacChannelStart later skips a queued
	// channel whose STR is not set.
	chcr = value;
	if (!(value & ChcrStr))
		return;
	if ((eeHw32(DMAC_CTRL) & 1) && SuspendByte() == 0)
		dmaStartChannel(channel);
	else
		dmacQueuedChannels |= 1u << channel;
}

// Expects MADR to hold the tag's ADDR and TADR the tag's own address. With TADR 0x1000 and ADDR
// 0x2000, ID 2 takes its data from 0x1010 and its next tag from 0x2000, while ID 3 takes its data
// from 0x2000 and its next tag from 0x1010. IDs 0 and 7 end the chain; 5 and 6 change nothing.
bool dmaSrcChainStep(DmaChannelRegs& channel, u32 id)
{
	switch (id)
	{
		case 0: channel.tadr += 16; return true;
		case 1:
			// The next tag lies behind the data, whose end is not known yet, so TADR is only
			// provisional until dmaSrcChainTadrFix runs.
			channel.madr = channel.tadr + 16;
			channel.tadr = channel.madr;
			return false;
		case 2:
		{
			const u32 tagAddress = channel.madr;
			channel.madr = channel.tadr + 16;
			channel.tadr = tagAddress;
			return false;
		}
		case 3:
		case 4: channel.tadr += 16; return false;
		case 7: channel.madr = channel.tadr + 16; return true;
		default: return false;
	}
}

void dmaSrcChainTadrFix(DmaChannelRegs& channel)
{
	// CHCR bits 28-30 hold the ID copied by dmaTagCheck. Once the block has moved, MADR points
	// just past it: two quadwords from 0x1010 end at 0x1030, where the next tag lies.
	if (((channel.chcr >> 28) & 7) == 1)
		channel.tadr = channel.madr;
}

// --------------------------------------------------------------------------------------
//  Savestates
// --------------------------------------------------------------------------------------
EeHwHiddenState eeHwSaveHiddenState()
{
	// Zeroed first, so the unused tail of sioLine is the same in every savestate.
	EeHwHiddenState state = {};
	state.queuedChannels = dmacQueuedChannels;
	state.rdramInitCount = s_rdramInitCount;
	state.sioLineCount = s_sioLine.count;
	state.sioLineAfterCr = s_sioLine.afterCr;
	std::memcpy(state.sioLine, s_sioLine.text, s_sioLine.count);
	return state;
}

void eeHwLoadHiddenState(const EeHwHiddenState& state)
{
	// Ten channels, so bits 0-9 are valid. Both checks come before the first assignment, which
	// leaves the running state untouched when a record is refused.
	if (state.queuedChannels >> 10)
		throw Exception::BadStream().SetDiagMsg(
			wxString::Format(L"The queued DMA channels 0x%x name no channel of the EE.", state.queuedChannels));
	// At most 1022 is accepted, the longest line that can be pending, so the next byte and the
	// terminator still fit.
	if (state.sioLineCount >= sizeof(s_sioLine.text) - 1)
		throw Exception::BadStream().SetDiagMsg(
			wxString::Format(L"The serial console's line of %u bytes overruns its buffer.", state.sioLineCount));
	dmacQueuedChannels = state.queuedChannels;
	s_rdramInitCount = state.rdramInitCount;
	s_sioLine.count = state.sioLineCount;
	s_sioLine.afterCr = state.sioLineAfterCr != 0;
	std::memcpy(s_sioLine.text, state.sioLine, state.sioLineCount);
}

// --------------------------------------------------------------------------------------
//  Reset
// --------------------------------------------------------------------------------------
void eeHwReset()
{
	if (!s_hwResetDone)
	{
		s_hwResetDone = true;
		VifUnpackSSE_GenerateAll();
		std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
		sifResetState();
		ipuHardReset();
	}

	// The whole image is cleared before the registers with non-zero start values are set.
	std::memset(eeHwRegs, 0, sizeof(eeHwRegs));
	dmacQueuedChannels = 0;
	s_rdramInitCount = 0;
	s_sioLine.count = 0;
	s_sioLine.afterCr = false;
	eeHw32(SBUS_F260) = 0x1d000060;
	eeHw32(DMAC_ENABLEW) = 0x1201;
	// Matches DMAC_ENABLEW, with bits 16-23 zero, so the controller starts out not suspended.
	eeHw32(DMAC_ENABLER) = 0x1201;

	// Called only when the pointer is set.
	if (SPU2reset)
		SPU2reset();
	sifResetState();

	mtgsThread.ResetGS();
	UpdateVSyncRate();

	// CSR and IMR get their start values after this clear, which would otherwise erase them.
	std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
	const u64 csr = 0x551b4000;
	const u64 imr = 0x7f00;
	std::memcpy(&GsPrivRegs[0x1000], &csr, 8);
	std::memcpy(&GsPrivRegs[0x1010], &imr, 8);

	// The units are reset after the register image was cleared, so register values they set
	// themselves survive.
	gifUnitReset(false);
	dataPathConnectUnits();
	ipuHardReset();
	vif0Reset();
	vif1Reset();
	ipuDmaReset();
	gifDmaReset();
	sprDmaReset();
}

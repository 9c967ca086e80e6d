/*
 * Emulates the EE's view of the GS privileged registers and the events that tie them to the GIF.
 * Reads and plain writes go straight to GsPrivRegs; the write handlers pick out the few offsets
 * with side effects and hand them to a helper. GS events enter from the other side, when
 * GifPath::NextPacket passes an A+D word to gifHandlerAD. Both sides share CSR, IMR, SIGLBLID and
 * gifUnit.signal, which holds at most one waiting SIGNAL. That waiting SIGNAL blocks GIF transfers
 * until the EE acknowledges the first one through CSR or resets the GS.
 */
#include <cstring>

#include "EE/Counters.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "GS/MtgsThread.h"
#include "Hw/Intc.h"
#include "Utilities/Console.h"
#include "Utilities/VirtualMemory.h"
#include "VIF/Vif.h"

alignas(16) u8 GsPrivRegs[GsPrivRegsSize];
u32 gsRegionPal;
bool gsInterlaced;
u32 gsDownloadSize;

namespace
{
// The last BITBLTBUF and TRXREG written through A+D: they size a GS-to-memory download.
u64 lastBitbltbuf;
u64 lastTrxreg;

void smodeSideEffects(u32 address, u32 value)
{
	switch (address & 0x13FF)
	{
		// PAL needs both bits 13 and 14 set: 0x6000 selects it, 0x2000 or 0x4000 alone does not.
		case GS_SMODE1: gsSetRegionMode((value & 0x6000) == 0x6000); break;
		case GS_SMODE2: gsInterlaced = value & 1; break;
		default: break;
	}
}

template <typename T>
void store(u32 address, T value)
{
	// The highest masked offset is 0x13FF, so even a 16-byte access starting there ends at 0x140F,
	// inside the 0x2000-byte block.
	std::memcpy(&GsPrivRegs[address & 0x13FF], &value, sizeof(T));
}

template <typename T>
T load(u32 address)
{
	T v;
	std::memcpy(&v, &GsPrivRegs[address & 0x13FF], sizeof(T));
	return v;
}

void busdirWrite(u64 value)
{
	tGIF_STAT& stat = gifUnit.stat;
	stat.DIR = value & 1;
	if (stat.DIR)
	{
		stat.OPH = 1;
		// While DIR is set CanTransfer normally refuses, so the whole tags already parsed are
		// queued now, ahead of the wait below.
		gifUnit.FlushToMtgs();
	}
	gsReg64(GS_BUSDIR) = value;
	// Must follow the store above: once the worker has drained the ring, this copies GsPrivRegs
	// into its own registers, which then include the new BUSDIR.
	mtgsThread.WaitForIdle(true);
}
} // namespace

// --------------------------------------------------------------------------------------------
// Reads
// --------------------------------------------------------------------------------------------

u8 __fastcall gsRead8(u32 address)
{
	return load<u8>(address);
}
u16 __fastcall gsRead16(u32 address)
{
	return load<u16>(address);
}
u32 __fastcall gsRead32(u32 address)
{
	return load<u32>(address);
}
void __fastcall gsRead64(u32 address, u64* result)
{
	*result = load<u64>(address);
}
void __fastcall gsRead128(u32 address, u128* result)
{
	*result = load<u128>(address);
}

// --------------------------------------------------------------------------------------------
// Writes
// --------------------------------------------------------------------------------------------

void __fastcall gsWrite8(u32 address, u8 value)
{
	const u32 offset = address & 0x13FF;
	// CSR acts on the bits written as 1, so a byte is shifted to its place and the other bytes
	// stay 0. Writing 0x02 to offset 0x1001 becomes 0x200, the RESET bit.
	if (offset >= GS_CSR && offset < GS_CSR + 4)
		gsCsrWrite(static_cast<u32>(value) << (8 * (offset & 3)));
	else
		store(address, value);
}

void __fastcall gsWrite16(u32 address, u16 value)
{
	smodeSideEffects(address, value);
	switch (address & 0x13FF)
	{
		case GS_CSR: gsCsrWrite(value); break;
		case GS_CSR + 2: gsCsrWrite(static_cast<u32>(value) << 16); break;
		case GS_IMR: gsImrWrite(value); break;
		default: store(address, value); break;
	}
}

void __fastcall gsWrite32(u32 address, u32 value)
{
	smodeSideEffects(address, value);
	switch (address & 0x13FF)
	{
		case GS_CSR: gsCsrWrite(value); break;
		case GS_IMR: gsImrWrite(value); break;
		default: store(address, value); break;
	}
}

void __fastcall gsWrite64Page0(u32 address, const u64* value)
{
	store(address, *value);
	smodeSideEffects(address, static_cast<u32>(*value));
}

void __fastcall gsWrite128Page0(u32 address, const u128* value)
{
	store(address, *value);
	smodeSideEffects(address, value->_u32[0]);
}

void __fastcall gsWrite64Page1(u32 address, const u64* value)
{
	switch (address & 0x13FF)
	{
		case GS_CSR: gsCsrWrite(static_cast<u32>(*value)); break;
		case GS_IMR: gsImrWrite(static_cast<u32>(*value)); break;
		case GS_BUSDIR: busdirWrite(*value); break;
		default: store(address, *value); break;
	}
}

void __fastcall gsWrite128Page1(u32 address, const u128* value)
{
	// BUSDIR has no case here: a 128-bit write to it is only stored and leaves the GIF direction
	// as it was.
	switch (address & 0x13FF)
	{
		case GS_CSR: gsCsrWrite(value->_u32[0]); break;
		case GS_IMR: gsImrWrite(value->_u32[0]); break;
		default: store(address, *value); break;
	}
}

void __fastcall gsWrite64Generic(u32 address, const u64* value)
{
	store(address, *value);
}

void __fastcall gsWrite128Generic(u32 address, const u128* value)
{
	store(address, *value);
}

// --------------------------------------------------------------------------------------------
// CSR, IMR and the interrupt
// --------------------------------------------------------------------------------------------

void gsRaiseInterrupt()
{
	raiseIntcInterrupt(0);
}

void gsCsrWrite(u32 value)
{
	u32& csr = gsReg32(GS_CSR);
	u32& imr = gsReg32(GS_IMR);
	GifSignal& sig = gifUnit.signal;
	if (value & GS_CSR_RESET)
	{
		Console.Warning("csr.RESET");
		sig.queued = false;
		mtgsThread.SendSimplePacket(GS_RINGTYPE_RESET, 0, 0, 0);
		// The 64-bit store also clears the word above CSR. The remaining bits of value are then
		// applied to the reset CSR.
		gsReg64(GS_CSR) = GsCsrResetValue;
		imr = GsImrResetValue;
	}
	if (value & GS_CSR_SIGNAL)
	{
		// Acknowledging a SIGNAL lets a queued one in: its ID lands now and CSR.SIGNAL stays set.
		if (sig.queued)
		{
			u32& sigid = gsReg32(GS_SIGLBLID);
			// Only bits set in the mask change: 0x11223344 with data 0x99 and mask 0xFF gives
			// 0x11223399.
			sigid = (sigid & ~sig.mask) | (sig.data & sig.mask);
			if (!(imr & GS_IMR_SIGMSK))
				gsRaiseInterrupt();
		}
		else
			csr &= ~GS_CSR_SIGNAL;
		// Cleared before Execute, because CanTransfer refuses while a SIGNAL is queued and the
		// stopped path would not go on.
		sig.queued = false;
		gifUnit.Execute();
	}
	csr &= ~(value & (GS_CSR_FINISH | GS_CSR_HSINT | GS_CSR_VSINT | GS_CSR_EDWINT));
}

void gsImrWrite(u32 value)
{
	u32& imr = gsReg32(GS_IMR);
	// Keeps the five event masks and forces bits 13 and 14 on: writing 0 gives 0x6000, writing
	// 0xFFFF gives 0x7F00.
	imr = (value & 0x1F00) | 0x6000;
	// An event already pending in CSR interrupts as soon as it is unmasked. With FINISH (2) set
	// and IMR now 0x7D00, the shifted mask 0x7D lacks bit 1, so the test gives 2.
	if (gsReg32(GS_CSR) & ~(imr >> 8) & 0x1F)
		gsRaiseInterrupt();
	if (gifUnit.signal.queued && !(imr & GS_IMR_SIGMSK))
	{
		gsReg32(GS_CSR) |= GS_CSR_SIGNAL;
		gsRaiseInterrupt();
	}
}

void gsSetFifoStatus(bool almostFull)
{
	u32& csr = gsReg32(GS_CSR);
	csr = (csr & ~0xC000u) | (almostFull ? 0x8000u : 0x4000u);
}

void gsSetRegionMode(bool pal)
{
	const u32 v = pal ? 1 : 0;
	if (gsRegionPal == v)
		return;
	// Stored first, since the vsync rate is worked out from it.
	gsRegionPal = v;
	UpdateVSyncRate();
}

void gsReset()
{
	mtgsThread.ResetGS();
	UpdateVSyncRate();
	std::memset(GsPrivRegs, 0, sizeof(GsPrivRegs));
	gsReg64(GS_CSR) = GsCsrResetValue;
	gsReg32(GS_IMR) = GsImrResetValue;
}

// --------------------------------------------------------------------------------------------
// A+D words from the GIF paths
// --------------------------------------------------------------------------------------------

bool gifHandlerAD(const u8* word)
{
	u64 data;
	std::memcpy(&data, word, 8);
	const u8 reg = word[8];
	const u32 lo = static_cast<u32>(data);
	const u32 hi = static_cast<u32>(data >> 32);
	switch (reg)
	{
		case 0x50: lastBitbltbuf = data; return false;
		case 0x52: lastTrxreg = data; return false;
		case 0x53:
			// Only XDIR 1, GS to memory, is sized. The size comes from the last BITBLTBUF and
			// TRXREG, so those words must arrive before this one.
			if ((data & 3) == 1)
			{
				const u32 spsm = static_cast<u32>(lastBitbltbuf >> 24) & 0x3F;
				u32 bpp = 32;
				if (spsm & 4)
					Console.Error("Illegal format for GS upload: SPSM=0%02o", spsm);
				else
				{
					// Formats with bit 2 set were turned away above, so only the first four
					// entries are reached.
					static const u32 bits[8] = {32, 24, 16, 8, 32, 32, 32, 32};
					bpp = bits[spsm & 7];
				}
				const u32 rrw = static_cast<u32>(lastTrxreg) & 0xFFF;
				const u32 rrh = static_cast<u32>(lastTrxreg >> 32) & 0xFFF;
				// Bits to 128-bit quadwords: 640 x 448 at 32 bpp is 9175040 bits, or 71680
				// quadwords.
				gsDownloadSize = static_cast<u32>((static_cast<u64>(rrw) * rrh * bpp) >> 7);
				// VIF1 hands the EE this many quadwords through GSreadFIFO2 before it zero-fills.
				vif1.downloadSize = gsDownloadSize;
			}
			return false;
		case 0x60:
		{
			u32& csr = gsReg32(GS_CSR);
			GifSignal& sig = gifUnit.signal;
			if (csr & GS_CSR_SIGNAL)
			{
				// A second SIGNAL before the EE acknowledged the first waits, and stops the path.
				if (sig.queued)
					return false;
				sig.data = lo;
				sig.mask = hi;
				sig.queued = true;
				// NextPacket ends its packet after this word, and the unit stays stopped until
				// gsCsrWrite clears the queued flag.
				return true;
			}
			u32& sigid = gsReg32(GS_SIGLBLID);
			sigid = (sigid & ~hi) | (lo & hi);
			if (!(gsReg32(GS_IMR) & GS_IMR_SIGMSK))
				gsRaiseInterrupt();
			csr |= GS_CSR_SIGNAL;
			return false;
		}
		// Only the flag is set here; FinishInterruptCheck raises the interrupt when Execute ends,
		// if IMR allows it.
		case 0x61: gsReg32(GS_CSR) |= GS_CSR_FINISH; return false;
		case 0x62:
		{
			// LABEL updates the upper word of SIGLBLID under its mask, with no CSR bit and no
			// interrupt.
			u32& lblid = gsReg32(GS_SIGLBLID + 4);
			lblid = (lblid & ~hi) | (lo & hi);
			return false;
		}
		default:
			if (reg >= 0x63 && DevelLogEnabled)
				DevConsole.Warning("GIF Handler - Write to unknown register! [reg=%x]", reg);
			return false;
	}
}

// The VIF command processor: the transfer loop that decodes VIFcodes from a block of words and the handler of
// every VIFcode, for both VIFs.
//
// A handler runs once right after its VIFcode was read (pass 0, CODE and cmd set) and then for the data words
// that follow (pass 1, returning the words it took), possibly over several transfers: cmd and the tag fields of
// VifState survive between them. A handler ends its command by clearing cmd. A stall ends the current transfer;
// the DMA side resumes it, and the pending command gets pass 1 again.

#include "VIF/Vif.h"

#include "Config.h"
#include "EE/EventTest.h"
#include "GS/Gif.h"
#include "GS/GsRegs.h"
#include "Hw/Dma.h"
#include "Hw/GifDma.h"
#include "Hw/Intc.h"
#include "System/CpuProviders.h"
#include "Utilities/Console.h"
#include "VIF/VifUnpack.h"
#include "VU/MtvuThread.h"
#include "VU/VuMicro.h"
#include "VU/VuRegisters.h"

#include <algorithm>
#include <cstring>

namespace
{
using VifCommandHandler = u32 (*)(int idx, int pass, const u32* data);

u32 vifImm(int idx)
{
	return vifRegs(idx).code.value & 0xffff;
}
u32 vifNum(int idx)
{
	return (vifRegs(idx).code.value >> 16) & 0xff;
}

u32& vuCyclesOf(int idx)
{
	return idx ? vu1Cycles : vu0Cycles;
}

u32 microMemSize(int idx)
{
	return idx ? VuMemory::Vu1MicroSize : VuMemory::Vu0MicroSize;
}

// Only VU1 can run on the worker thread; VIF0 drives VU0 directly whatever the setting.
bool vifUsesWorker(int idx)
{
	return idx == 1 && vuThreadInUse();
}

u32 vpuStat()
{
	return VU0.VI[REG_VPU_STAT].UL[0];
}

bool gifPaths12Done()
{
	return gifUnit.paths[GIF_PATH_1].IsDone() && gifUnit.paths[GIF_PATH_2].IsDone();
}

// The VIF waits for the GIF: the command stays pending and is tried again when the transfer resumes.
u32 vifWaitForGif(int idx)
{
	vifRegs(idx).stat.value.VGW = 1;
	vifStates[idx].stalled = true;
	return 0;
}

// ---- commands without data ----

u32 vifCmdNop(int idx, int, const u32*)
{
	vifStates[idx].cmd = 0;
	return 0;
}

// CL is the low byte and WL the high byte of the immediate: 0x0104 gives CL 4, WL 1.
u32 vifCmdStcycl(int idx, int, const u32*)
{
	VifCycle& cycle = vifRegs(idx).cycle.value;
	cycle.cl = vifImm(idx) & 0xff;
	cycle.wl = vifImm(idx) >> 8;
	vifStates[idx].cmd = 0;
	return 0;
}

// Restarts double buffering: with DBF 0 and TOPS at BASE, the next program start hands out the
// buffer at BASE first.
u32 vifCmdOffset(int idx, int, const u32*)
{
	VifRegisters& r = vifRegs(idx);
	r.stat.value.DBF = 0;
	r.ofst.value = vifImm(idx) & 0x3ff;
	r.tops.value = r.base.value;
	vifStates[idx].cmd = 0;
	return 0;
}

u32 vifCmdBase(int idx, int, const u32*)
{
	vifRegs(idx).base.value = vifImm(idx) & 0x3ff;
	vifStates[idx].cmd = 0;
	return 0;
}

u32 vifCmdItop(int idx, int, const u32*)
{
	vifRegs(idx).itops.value = vifImm(idx) & 0x3ff;
	vifStates[idx].cmd = 0;
	return 0;
}

u32 vifCmdStmod(int idx, int, const u32*)
{
	vifRegs(idx).mode.value = vifImm(idx) & 3;
	vifStates[idx].cmd = 0;
	return 0;
}

u32 vifCmdMark(int idx, int, const u32*)
{
	VifRegisters& r = vifRegs(idx);
	r.stat.value.MRK = 1;
	r.mark.value = vifImm(idx);
	vifStates[idx].cmd = 0;
	return 0;
}

u32 vifCmdMskpath3(int idx, int, const u32*)
{
	const u32 masked = (vifRegs(idx).code.value >> 15) & 1;
	vifRegs(idx).mskpath3.value = masked;
	// The GIF gets the new mask before path 3 is restarted, so the restart does not work with the
	// old one.
	gifUnit.stat.M3P = masked;
	if (!masked)
		vifRestartPath3();
	vifStates[idx].cmd = 0;
	return 0;
}

u32 vifCmdFlushe(int idx, int, const u32*)
{
	vifFlush(idx);
	vifStates[idx].cmd = 0;
	return 0;
}

// The pass is ignored: after a GIF wait the loop calls this again with pass 1, and the whole check
// repeats. It returns 0 even then, because the word at hand is the next VIFcode and not data of
// this command.
u32 vifCmdFlush(int idx, int, const u32*)
{
	vifRegs(idx).stat.value.VGW = 0;
	vifFlush(idx);
	if (!gifPaths12Done())
		return vifWaitForGif(idx);
	vifStates[idx].cmd = 0;
	return 0;
}

// Like FLUSH, but path 3 must be idle as well. If it is busy, paths 1 and 2 have to finish first;
// then path 3 is pushed on, and the command waits only if that did not bring it to idle.
u32 vifCmdFlusha(int idx, int, const u32*)
{
	vifRegs(idx).stat.value.VGW = 0;
	vifFlush(idx);
	GifPath& path3 = gifUnit.paths[GIF_PATH_3];
	if (path3.state != GIF_PATH_IDLE)
	{
		if (!gifPaths12Done())
			return vifWaitForGif(idx);
		if (gifUnit.lastTransferType != GIF_TRANS_FIFO || path3.curOffset < path3.curSize)
		{
			if (gifUnit.stat.APATH != 3 && gifUnit.IsPath3Masked())
				gifUnit.stat.APATH = 3;
			vifRestartPath3();
			gifUnit.Execute();
		}
		else
			DevConsole.Warning("Vif FlushA - path3 has no more data, but didn't EOP");
		if (path3.state != GIF_PATH_IDLE)
			return vifWaitForGif(idx);
	}
	else if (!gifPaths12Done())
		return vifWaitForGif(idx);
	vifStates[idx].cmd = 0;
	return 0;
}

// The immediate counts 8-byte instructions, so 0x10 starts at byte address 0x80. Setting stalled
// ends the transfer loop after the start, and clearing cmd keeps a resumed transfer from starting
// the program twice. If the block is used up, vifTransfer drops the stall again.
u32 vifCmdMscal(int idx, int, const u32*)
{
	vifFlush(idx);
	vifStartMicro(idx, vifImm(idx) * 8);
	vifStates[idx].stalled = true;
	vifStates[idx].cmd = 0;
	return 0;
}

// Charges and waits for the VU before it looks at the GIF. A retry after a GIF wait charges
// nothing twice, because vifChargeVuCycles zeroes the pending count; the program starts only on
// the try that finds paths 1 and 2 done.
u32 vifCmdMscalf(int idx, int, const u32*)
{
	vifChargeVuCycles(idx);
	vifRegs(idx).stat.value.VGW = 0;
	vifWaitForVu(idx);
	if (!gifPaths12Done())
		return vifWaitForGif(idx);
	vifStartMicro(idx, vifImm(idx) * 8);
	vifStates[idx].stalled = true;
	vifStates[idx].cmd = 0;
	return 0;
}

u32 vifCmdMscnt(int idx, int, const u32*)
{
	vifFlush(idx);
	vifStartMicro(idx, 0xffffffffu);
	vifStates[idx].stalled = true;
	vifStates[idx].cmd = 0;
	return 0;
}

// ---- commands with data ----

u32 vifCmdStmask(int idx, int pass, const u32* data)
{
	VifState& v = vifStates[idx];
	if (pass == 0)
	{
		v.tagSize = 1;
		return 1;
	}
	// Pass 1 runs only while packetSize is above 0, so there is at least one word to read, even
	// when the VIFcode was the last word of the previous block.
	vifRegs(idx).mask.value = data[0];
	v.tagSize = 0;
	v.cmd = 0;
	return 1;
}

template <bool Col>
u32 vifCmdStrowStcol(int idx, int pass, const u32* data)
{
	VifState& v = vifStates[idx];
	if (pass == 0)
	{
		v.tagAddr = 0;
		v.tagSize = 4;
		return 1;
	}
	// The four words may be split over blocks. With 3 words left, the first call stores words 0 to
	// 2 and leaves tagAddr 3, tagSize 1; the next block's first word then fills slot 3 and ends
	// the command.
	const u32 n = std::min(4 - v.tagAddr, v.packetSize);
	u32* state = Col ? v.col : v.row;
	VifRegSlot<u32>* regs = Col ? vifRegs(idx).c : vifRegs(idx).r;
	for (u32 i = 0; i < n; ++i)
	{
		// Both copies are written: the unpacker works from VifState, while the EE reads the
		// register.
		state[v.tagAddr + i] = data[i];
		regs[v.tagAddr + i].value = data[i];
	}
	v.tagAddr += n;
	v.tagSize -= n;
	if (v.tagSize == 0)
	{
		v.cmd = 0;
		// The worker gets the row or column once, when all four words are in.
		if (vifUsesWorker(idx))
		{
			if (Col)
				vu1Thread.WriteCol(v.col);
			else
				vu1Thread.WriteRow(v.row);
		}
	}
	return n;
}

u32 vifCmdMpg(int idx, int pass, const u32* data)
{
	VifState& v = vifStates[idx];
	if (pass == 0)
	{
		// The immediate is an instruction index; the mask keeps the start inside the VU's micro
		// memory, up to byte 0x3ff8 for VU1 and 0xff8 for VU0.
		v.tagAddr = (vifImm(idx) & (idx ? 0x7ff : 0x1ff)) * 8;
		// NUM counts 64-bit instructions of two words each, and 0 stands for 256 of them, hence
		// 512 words.
		v.tagSize = vifNum(idx) ? vifNum(idx) * 2 : 512;
		return 1;
	}
	const u32 n = std::min(v.packetSize, v.tagSize);
	if (v.tagAddr + n * 4 > microMemSize(idx))
		DevConsole.Warning("Vif%d MPG Split Overflow", idx);
	vifUploadMicro(idx, v.tagAddr, data, n * 4);
	if (n < v.tagSize)
	{
		v.tagSize -= n;
		// The rest arrives with a later block and continues behind this part. The mask wraps the
		// address and needs a micro memory size that is a power of two.
		v.tagAddr = (v.tagAddr + n * 4) & (microMemSize(idx) - 1);
	}
	else
	{
		v.tagSize = 0;
		v.cmd = 0;
	}
	return n;
}

template <bool HighLevel>
u32 vifCmdDirect(int idx, int pass, const u32* data)
{
	VifState& v = vifStates[idx];
	if (pass == 0)
	{
		const u32 qwords = vifImm(idx);
		// The immediate counts 16-byte words, with 0 standing for 65536 of them, which is 0x40000
		// words.
		v.tagSize = qwords ? qwords * 4 : 0x40000;
		return 1;
	}
	const char* name = HighLevel ? "DirectHL" : "Direct";
	const u32 want = std::min(v.tagSize, v.packetSize);
	const u32 got =
		gifUnit.TransferPacketData(HighLevel ? GIF_TRANS_DIRECTHL : GIF_TRANS_DIRECT, data, want * 4, false);
	VifRegisters& r = vifRegs(idx);
	r.stat.value.VGW = 0;
	// The GIF reports bytes and may take less than offered. With 40 words expected and 16 in the
	// block, 64 bytes are offered; if it takes 32, tagSize drops to 32, 8 words are returned, and
	// VGW and the stall leave the command pending for the other words.
	v.tagSize -= got / 4;
	if (got % 4 != 0)
		DevConsole.Warning("Vif %s: Ret wasn't a multiple of 4!", name);
	if (want == 0)
		DevConsole.Warning("Vif %s: No Data Transfer?", name);
	if (got != want * 4)
	{
		r.stat.value.VGW = 1;
		v.stalled = true;
	}
	if (v.tagSize == 0)
		v.cmd = 0;
	return got / 4;
}

u32 vifCmdUnpack(int idx, int pass, const u32* data)
{
	if (pass == 0)
	{
		vifBeginUnpack(idx);
		return 1;
	}
	return nVifRunUnpack(idx, data);
}

u32 vifCmdUnknown(int idx, int pass, const u32*)
{
	VifState& v = vifStates[idx];
	if (pass != 0)
	{
		Console.Error("Vif%d bad vifcode! [CMD = %x]", idx, v.cmd);
		return 0;
	}
	VifRegisters& r = vifRegs(idx);
	// With ME1 set the code passes like a NOP; otherwise ER1 is raised and the transfer stalls.
	// Either way cmd is cleared, so the word after it is read as a new VIFcode.
	if (!r.err.value.ME1)
	{
		Console.WriteLine("Vif%d: Unknown VifCmd! [%x]", idx, v.cmd);
		r.stat.value.ER1 = 1;
		v.stalled = true;
	}
	v.cmd = 0;
	return 0;
}

// Indexed by the command byte without its i-bit.
struct VifCommandTable
{
	VifCommandHandler handler[128];
};

constexpr VifCommandTable buildCommandTable(int idx)
{
	VifCommandTable t{};
	// Filling every slot first means the loop can call any code without a null check.
	for (auto& h : t.handler)
		h = vifCmdUnknown;
	t.handler[0x00] = vifCmdNop;
	t.handler[0x01] = vifCmdStcycl;
	t.handler[0x04] = vifCmdItop;
	t.handler[0x05] = vifCmdStmod;
	t.handler[0x07] = vifCmdMark;
	t.handler[0x10] = vifCmdFlushe;
	t.handler[0x14] = vifCmdMscal;
	t.handler[0x15] = vifCmdMscalf;
	t.handler[0x17] = vifCmdMscnt;
	t.handler[0x20] = vifCmdStmask;
	t.handler[0x30] = vifCmdStrowStcol<false>;
	t.handler[0x31] = vifCmdStrowStcol<true>;
	t.handler[0x4a] = vifCmdMpg;
	for (u32 code = 0x60; code < 0x80; ++code)
		if (code != 0x67 && code != 0x77 && code != 0x7b)
			t.handler[code] = vifCmdUnpack;
	// On VIF0 these codes stay unknown, as it has neither double buffering nor a way to the GIF.
	if (idx == 1)
	{
		t.handler[0x02] = vifCmdOffset;
		t.handler[0x03] = vifCmdBase;
		t.handler[0x06] = vifCmdMskpath3;
		t.handler[0x11] = vifCmdFlush;
		t.handler[0x13] = vifCmdFlusha;
		t.handler[0x50] = vifCmdDirect<false>;
		t.handler[0x51] = vifCmdDirect<true>;
	}
	return t;
}

constexpr VifCommandTable vifCommandTables[2] = {buildCommandTable(0), buildCommandTable(1)};
} // namespace

bool vifCommandKnown(int idx, u32 cmd)
{
	// Asks the table itself, so a handler added there is known here without a second list.
	return vifCommandTables[idx ? 1 : 0].handler[cmd & 0x7f] != vifCmdUnknown;
}

// --------------------------------------------------------------------------------------------
// VU side
// --------------------------------------------------------------------------------------------

void vifChargeVuCycles(int idx)
{
	VifState& v = vifStates[idx];
	u32& vu = vuCyclesOf(idx);
	// No words have been transferred since the program started, so all of its cycles are charged.
	// Otherwise the words since then count at two per cycle, the rate vifTransfer charges.
	if (v.packetSize >= packetSizeOnVu)
		vifCycles += vu;
	else
	{
		// The program started earlier in this block: the words transferred since then already covered part of
		// its run. The charge may not take the step's delay below zero.
		const s32 covered = static_cast<s32>((packetSizeOnVu - v.packetSize) / 2);
		const s32 pending = static_cast<s32>(vu);
		if (pending > 0 && pending < covered)
			vifCycles = static_cast<u32>(std::max<s32>(0, static_cast<s32>(vifCycles) + pending - covered));
	}
	// Cleared in every case, so that the same cycles are not charged again by the next flush.
	vu = 0;
}

void vifWaitForVu(int idx)
{
	if (idx == 0)
	{
		if (!(vpuStat() & 1))
			return;
		// Waiting would not end here, since the program goes on only after the EE has dealt with
		// the M-bit stop; the VIF stalls instead.
		if (VU0.stateFlags & 2)
		{
			vifStates[0].stalled = true;
			return;
		}
		const u32 start = VU0.cycle;
		vu0WaitMicro();
		// The wait costs twice the VU cycles that ran: from 1000 to 1040 adds 80. The unsigned
		// difference stays right when the counter wraps.
		vifCycles += (VU0.cycle - start) * 2;
		return;
	}
	// VPU_STAT is a VU0 register that covers both units; bit 8 is VU1's running flag, bit 0 is
	// VU0's.
	if (!(vpuStat() & 0x100))
		return;
	const u32 start = VU1.cycle;
	vu1WaitMicro();
	vifCycles += (VU1.cycle - start) * 2;
}

void vifFlush(int idx)
{
	vifChargeVuCycles(idx);
	vifWaitForVu(idx);
}

void vifStartMicro(int idx, u32 address)
{
	VifRegisters& r = vifRegs(idx);
	const u32 itopLimit = idx ? 0x3ff : 0xff;
	if (r.itops.value > itopLimit)
	{
		Console.WriteLine("VIF%d ITOP overrun! %x", idx, r.itops.value);
		r.itops.value &= itopLimit;
	}
	r.itop.value = r.itops.value;

	if (idx == 0)
	{
		// Cycles run inside the call become pending, and packetSizeOnVu marks where in the block
		// the program started; vifChargeVuCycles needs both.
		const u32 start = VU0.cycle;
		vu0ExecMicro(address);
		vu0Cycles += VU0.cycle - start;
		packetSizeOnVu = vifStates[0].packetSize;
		return;
	}

	// TOP takes the current buffer before TOPS flips to the other one. With BASE 0x100, OFST 0x80
	// and DBF 0, the program gets TOP 0x100 and TOPS becomes 0x180; the next start gets TOP 0x180
	// and TOPS returns to 0x100.
	r.top.value = r.tops.value & 0x3ff;
	if (r.stat.value.DBF)
	{
		r.tops.value = r.base.value;
		r.stat.value.DBF = 0;
	}
	else
	{
		r.tops.value = r.base.value + r.ofst.value;
		r.stat.value.DBF = 1;
	}
	const u32 start = VU1.cycle;
	vu1StartMicro(address);
	// When the worker runs VU1, no cycles are counted here and the start mark stays as it was.
	if (!vuThreadInUse())
	{
		vu1Cycles += VU1.cycle - start;
		packetSizeOnVu = vifStates[1].packetSize;
	}
}

// Micro memory wraps at its size, as the VU's program counter does.
void vifUploadMicro(int idx, u32 address, const u32* data, u32 size)
{
	if (vifUsesWorker(idx))
	{
		vu1Thread.WriteMicroMem(address, data, size);
		return;
	}
	const u32 memSize = microMemSize(idx);
	u8* const micro = (idx ? VU1 : VU0).microMem;
	VuCpuProvider* const provider = idx ? activeVu1Provider : activeVu0Provider;
	const u8* src = reinterpret_cast<const u8*>(data);
	address &= memSize - 1;
	while (size > 0)
	{
		// Writes up to the end of memory, then goes on at 0: 32 bytes at 0xff0 of VU0's 4 KB
		// become 16 bytes at 0xff0 and 16 at 0.
		const u32 part = std::min(size, memSize - address);
		// Uploading the same program again keeps its compiled code; only a part that differs is
		// dropped and copied.
		if (std::memcmp(micro + address, src, part) != 0)
		{
			if (provider)
				provider->ClearRange(address, part);
			std::memcpy(micro + address, src, part);
		}
		src += part;
		size -= part;
		address = 0;
	}
}

// --------------------------------------------------------------------------------------------
// The GIF side
// --------------------------------------------------------------------------------------------

void vifRestartPath3()
{
	const bool hack = EmuConfig.Gamefixes.EETimingHack;
	const u32 ctrl = eeHw32(DMAC_CTRL);
	// Mode 3 in these bits drains the memory FIFO through the GIF channel, which has its own step.
	if (((ctrl >> 2) & 3) == 3)
	{
		gifMfifoDmaInterrupt();
		return;
	}
	// A queued SIGNAL holds the GIF up, so the channel's step is only scheduled for later.
	if (gifUnit.signal.queued)
	{
		eeScheduleInterrupt(eeEventGifDma, hack ? 8 : 128);
		return;
	}
	DmaChannelRegs& gif = dmaChannelRegs(DmaGif);
	if (!(gif.chcr & ChcrStr))
		return;
	// Nothing is left to send, so the channel is completed on the spot: STR cleared, its status
	// bit set, and the interrupt tested if the channel's mask bit, 16 places higher, is on.
	if (gif.qwc == 0 && gifDmaState.done)
	{
		gifUnit.stat.FQC = 0;
		gif.chcr &= ~ChcrStr;
		eeHw32(DMAC_STAT) |= 1u << DmaGif;
		gifDmaState.cycles = 0;
		gifDmaState.done = 0;
		gsSetFifoStatus(false);
		if (eeHw32(DMAC_STAT) & (1u << (DmaGif + 16)))
			testDmacInterrupt();
	}
	else if (ctrl & 1)
		gifDmaInterrupt();
	else
	{
		Console.Warning("gs dma masked, re-scheduling...");
		eeScheduleInterrupt(eeEventGifDma, hack ? 8 : 64);
	}
}

// --------------------------------------------------------------------------------------------
// The transfer loop
// --------------------------------------------------------------------------------------------

void vifTransferLoop(int idx, const u32*& data)
{
	VifState& v = vifStates[idx];
	VifRegisters& r = vifRegs(idx);
	const VifCommandTable& table = vifCommandTables[idx];
	r.stat.value.VPS = 3;
	r.stat.value.ER1 = 0;
	// A command carried over from an earlier transfer keeps its i-bit in cmd, so its interrupt is
	// still raised when it ends in this block.
	bool ibit = (v.cmd & 0x80) != 0;
	while (v.packetSize > 0 && !v.stalled)
	{
		if (v.cmd != 0)
		{
			const u32 n = table.handler[v.cmd & 0x7f](idx, 1, data);
			data += n;
			v.packetSize -= n;
		}
		else
		{
			r.code.value = *data;
			v.cmd = *data >> 24;
			ibit = (*data >> 31) != 0;
			// The result of pass 0 is not used; the loop itself counts the VIFcode word. During
			// pass 0 packetSize still includes that word.
			table.handler[v.cmd & 0x7f](idx, 0, data);
			++data;
			--v.packetSize;
		}
		// The interrupt waits until the command has ended, so an i-bit on a command with data
		// takes effect after its last word.
		if (ibit && v.cmd == 0 && !r.err.value.MII)
		{
			++v.irq;
			if (!EmuConfig.Gamefixes.VIF1StallHack)
				break;
		}
	}
	if (v.packetSize != 0)
		v.stalled = true;
}

bool vifTransfer(int idx, const u32* data, u32 words, bool transferTag)
{
	VifState& v = vifStates[idx];
	// Words already consumed of the quadword in which the previous transfer stopped. They are
	// counted again below, so that QWC and MADR move by whole quadwords only.
	const u32 oldOffset = v.offset;
	v.offset = 0;
	v.stalled = v.stallOnTag = false;
	v.packetSize = words;
	packetSizeOnVu = words;

	vifTransferLoop(idx, data);

	// If 6 of 8 words are taken, QWC drops by 1, MADR rises by 16 and offset becomes 2. The
	// resumed call over the last 2 words counts 2 + 2 = 4, which is the second quadword.
	const u32 consumed = oldOffset + words - v.packetSize;
	vifCycles += consumed * 2 / 4;
	u32& vu = vuCyclesOf(idx);
	// The VU ran alongside this transfer, so its pending cycles shrink by the step's cycles, down
	// to 0 at most.
	if (vu != 0)
		vu = vifCycles < vu ? vu - vifCycles : 0;
	v.offset = static_cast<u8>(consumed % 4);

	if (!transferTag)
	{
		DmaChannelRegs& ch = dmaChannelRegs(idx ? DmaVif1 : DmaVif0);
		ch.qwc -= consumed / 4;
		ch.madr += (consumed / 4) * 16;
		// Tag ID 1 (CNT) has its next tag right behind the data, so TADR follows MADR.
		if ((ch.chcr & ChcrStr) && ((ch.chcr >> 28) & 7) == 1)
			ch.tadr = ch.madr;
		// A stall on the block's last word leaves nothing to resume, so it is dropped.
		if (ch.qwc == 0)
		{
			v.inProgress &= ~1;
			v.stalled = false;
		}
	}
	else if (v.offset == 0)
		v.stalled = false;

	// Placed after the stall flag may have been cleared, so an i-bit stops the VIF even at the end
	// of a block. MARK (0x07) is exempt: its interrupt stays pending in irq without a stall here.
	if (v.irq != 0 && v.cmd == 0 && ((vifRegs(idx).code.value >> 24) & 0x7f) != 0x07)
	{
		vifRegs(idx).stat.value.VIS = 1;
		v.stalled = true;
	}
	return !v.stalled;
}

bool vif0Transfer(const u32* data, u32 words, bool transferTag)
{
	return vifTransfer(0, data, words, transferTag);
}

bool vif1Transfer(const u32* data, u32 words, bool transferTag)
{
	return vifTransfer(1, data, words, transferTag);
}

#pragma once

// The CDVD drive inside a bare IOP: the IOP's registers and hardware image reset, IOP RAM of the test's own, the
// drive's IOP events fired by hand, and the EE interrupt controller recorded.

#include "DiscImageFixtures.h"
#include "DiscSourceFixtures.h"

#include "BiosTools.h"
#include "CDVD/Cdvd.h"
#include "Config.h"
#include "IOP/IopDma.h"
#include "IOP/IopHw.h"
#include "IOP/IopIntc.h"
#include "IOP/R3000A.h"
#include "Memory/IopMemory.h"
#include "Utilities/VirtualMemory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Sources raised at the EE's interrupt controller, in order (tests/tavri/CDVD/DriveTestFakes.cpp).
extern std::vector<u32> RaisedIntcSources;

namespace DiscTest
{
class DriveTest : public testing::Test
{
protected:
	void SetUp() override
	{
		m_ram = std::make_unique<IopMemoryLayout>();
		m_savedRam = iopMemory;
		iopMemory = m_ram.get();
		m_savedBios = EmuConfig.BiosFilename;
		m_savedBiosVersion = BiosVersion;
		m_savedFastCdvd = EmuConfig.Speedhacks.fastCDVD;
		m_savedVerbose = EmuConfig.CdvdVerboseReads;
		m_savedDevel = DevelLogEnabled;
		EmuConfig.BiosFilename = wxFileName(m_dir.WxPath("bios.bin"));
		EmuConfig.Speedhacks.fastCDVD = false;
		BiosVersion = 0x160;
		iopCpuReset();
		cdvdReset();
		RaisedIntcSources.clear();
	}
	void TearDown() override
	{
		iopMemory = m_savedRam;
		EmuConfig.BiosFilename = m_savedBios;
		BiosVersion = m_savedBiosVersion;
		EmuConfig.Speedhacks.fastCDVD = m_savedFastCdvd;
		EmuConfig.CdvdVerboseReads = m_savedVerbose;
		DevelLogEnabled = m_savedDevel;
		iopCpuReset();
		cdvdReset();
	}

	static bool Armed(u32 event) { return (psxRegs.interrupt >> event) & 1; }
	static s32 Delay(u32 event) { return psxRegs.eCycle[event]; }

	// Fires an armed IOP event as the IOP event test does when its time has come.
	static void Fire(u32 event)
	{
		ASSERT_TRUE(Armed(event)) << "event " << event << " is not armed";
		psxRegs.cycle += u32(Delay(event));
		psxRegs.interrupt &= ~(1u << event);
		if (event == iopEventCdvdAction)
			cdvdActionInterrupt();
		else
			cdvdReadInterrupt();
	}

	static void Params(std::initializer_list<u8> bytes, u8 reg = 0x05)
	{
		for (u8 b : bytes)
			cdvdWrite8(reg, b);
	}
	static void NCommand(u8 command, std::initializer_list<u8> params = {})
	{
		Params(params, 0x05);
		cdvdWrite8(0x04, command);
	}
	// Parameter words of the read commands, little-endian.
	static std::vector<u8> ReadParams(u32 lsn, u32 count, u8 retries = 0, u8 p9 = 0, u8 p10 = 0)
	{
		std::vector<u8> p(11, 0);
		for (int i = 0; i < 4; ++i)
		{
			p[i] = u8(lsn >> (8 * i));
			p[4 + i] = u8(count >> (8 * i));
		}
		p[8] = retries;
		p[9] = p9;
		p[10] = p10;
		return p;
	}
	static void NCommand(u8 command, const std::vector<u8>& params)
	{
		for (u8 b : params)
			cdvdWrite8(0x05, b);
		cdvdWrite8(0x04, command);
	}
	// An S-command and every result byte it answers.
	static std::vector<u8> SCommand(u8 command, const std::vector<u8>& params = {})
	{
		for (u8 b : params)
			cdvdWrite8(0x17, b);
		cdvdWrite8(0x16, command);
		std::vector<u8> results;
		while (!(cdvdRead8(0x17) & 0x40))
			results.push_back(cdvdRead8(0x18));
		return results;
	}

	// IOP DMA channel 3 set up for `blocks` blocks of `words` words at madr, with its completion interrupt enabled.
	static void ArmDma(u32 madr, u32 words, u32 blocks)
	{
		iopHw32(iopDmaRegAddress(3, 0)) = madr;
		iopHw32(iopDmaRegAddress(3, 4)) = (blocks << 16) | words;
		iopHw32(iopDmaRegAddress(3, 8)) = 0x41000200;
		iopHw32(iopDicrAddress) |= 1u << (16 + 3);
	}
	static bool DmaBusy() { return iopHw32(iopDmaRegAddress(3, 8)) & (1u << 24); }
	static bool DmaFlagged() { return iopHw32(iopDicrAddress) & (1u << (24 + 3)); }
	static bool DriveIrq() { return iopHw32(iopIregAddress) & (1u << iopIrqCdrom); }

	u8* Ram() { return m_ram->Main; }

	DiscSourceScope m_scope;
	ScratchDir m_dir{"tavri-drive"};

private:
	std::unique_ptr<IopMemoryLayout> m_ram;
	IopMemoryLayout* m_savedRam = nullptr;
	wxFileName m_savedBios;
	u32 m_savedBiosVersion = 0;
	bool m_savedFastCdvd = false;
	bool m_savedVerbose = false;
	bool m_savedDevel = false;
};
} // namespace DiscTest

#pragma once

// What the VIF unpack tests share: VU memory of their own, the VIFs reset, the host features restorable, and a
// way to start one UNPACK as the VIF command processor would (CODE and cmd set, then the setup pass).

#include "VIF/VifUnpack.h"
#include "VU/VuRegisters.h"
#include "x86/VifUnpackSSE.h"

#include "emitter/HostCpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

struct VifUnpackSetup
{
	int vif = 1;
	u32 cmd = 0x6C; // V4-32
	u32 num = 1;    // 0 = 256
	u32 addr = 0;
	bool usn = false;
	bool flg = false;
	u32 cl = 1, wl = 1;
	u32 mode = 0;
	u32 mask = 0;
	u32 row[4] = {};
	u32 col[4] = {};
	u32 tops = 0;
};

class VifUnpackTest : public ::testing::Test
{
public:
	static constexpr u32 Fill = 0xCDCDCDCD;

protected:
	void SetUp() override
	{
		HostCpu.Identify();
		m_savedFlags = HostCpu.Flags1;
		vuSetMemoryBase(m_vuMemory);
		std::memset(m_vuMemory, 0xCD, sizeof(m_vuMemory));
		vif0Reset();
		vif1Reset();
	}
	void TearDown() override
	{
		SetHostSse41(true);
		vuSetMemoryBase(nullptr);
		vif0Reset();
		vif1Reset();
	}

	// Reports SSE4.1 (and SSSE3, which only changes routine alignment) as the host has them, or not at all; the
	// generated code is rebuilt for the features reported.
	void SetHostSse41(bool on)
	{
		const u32 features = CpuFlags1::SSE4_1 | CpuFlags1::SSSE3;
		const u32 wanted = on ? (HostCpu.Flags1 & ~features) | (m_savedFlags & features) : HostCpu.Flags1 & ~features;
		if (wanted == HostCpu.Flags1)
			return;
		HostCpu.Flags1 = wanted;
		VifUnpackSSE_Destroy();
		nVifReset(0);
		nVifReset(1);
	}
	bool HostHasSse41() const { return m_savedFlags & CpuFlags1::SSE4_1; }

	static u8* VuData(int vif) { return vuRegs[vif].dataMem; }
	static u32 VuDataSize(int vif) { return vif ? VuMemory::Vu1DataSize : VuMemory::Vu0DataSize; }
	static const u32* Vector(int vif, u32 qword)
	{
		return reinterpret_cast<const u32*>(VuData(vif) + (qword * 16) % VuDataSize(vif));
	}

	// Sets the registers and state of the setup and runs the UNPACK's setup pass.
	static void BeginUnpack(const VifUnpackSetup& s)
	{
		VifState& vif = vifStates[s.vif];
		VifRegisters& regs = vifRegs(s.vif);
		regs.cycle.value.cl = s.cl;
		regs.cycle.value.wl = s.wl;
		regs.mode.value = s.mode;
		regs.mask.value = s.mask;
		regs.tops.value = s.tops;
		std::memcpy(vif.row, s.row, 16);
		std::memcpy(vif.col, s.col, 16);
		regs.code.value = s.cmd << 24 | (s.num & 0xFF) << 16 | (s.flg ? 0x8000u : 0) | (s.usn ? 0x4000u : 0) | s.addr;
		vif.cmd = s.cmd;
		vifBeginUnpack(s.vif);
	}

	// Starts the UNPACK and feeds all its words in one transfer; returns the words taken.
	static u32 RunUnpack(const VifUnpackSetup& s, const std::vector<u8>& data)
	{
		BeginUnpack(s);
		return Feed(s.vif, data.data(), static_cast<u32>(data.size() / 4));
	}

	// One transfer of words to the UNPACK in progress.
	static u32 Feed(int vif, const u8* data, u32 words)
	{
		vifStates[vif].packetSize = words;
		return nVifRunUnpack(vif, reinterpret_cast<const u32*>(data));
	}

	alignas(16) u8 m_vuMemory[VuMemory::BlockSize];
	u32 m_savedFlags = 0;
};

// Source bytes from 32-, 16- or 8-bit elements, with 16 bytes of padding behind them for the reads that run past
// the data (the padding is part of what V3's last W may see).
template <typename T>
std::vector<u8> SourceBytes(std::initializer_list<T> elements, u8 pad = 0)
{
	std::vector<u8> out(elements.size() * sizeof(T) + 16, pad);
	std::memcpy(out.data(), elements.begin(), elements.size() * sizeof(T));
	return out;
}

#pragma once

// The whole host memory of the machine, reset as a VM reset does: the EE map with every region, the
// IOP page tables and the VU memory, with a small BIOS image loaded. The units behind the regions are
// the recording fakes of MemoryMapFakes; the plug-in functions point at local fakes.

#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"
#include "Memory/vtlb.h"
#include "System/CpuProviders.h"
#include "System/HostVmMemory.h"
#include "System/Plugins.h"

#include "Config.h"
#include "EE/R5900.h"
#include "IOP/R3000A.h"

#include "MemoryMapFakes.h"
#include "ScratchDir.h"
#include "TestBios.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace MachineMemory
{
// What the engines were asked to invalidate: "ee addr words" / "iop addr words".
std::vector<std::string>& Invalidations();
extern const R5900CpuProvider RecordingEe;
extern const R3000ACpuProvider RecordingIop;

// A VU engine that records ClearRange calls as "clear offset size".
struct RecordingVu final : VuCpuProvider
{
	std::vector<std::string> clears;
	const char* ShortName() const override { return "recVU"; }
	wxString LongName() const override { return L"Recording VU"; }
	void Reset() override {}
	void Execute(s32) override {}
	void ClearRange(u32 address, u32 size) override
	{
		clears.push_back("clear " + std::to_string(address) + " " + std::to_string(size));
	}
	u32 CacheSizeMb() const override { return 0; }
	void SetCacheSizeMb(u32) override {}
};

void InstallPluginFakes();
void RemovePluginFakes();
} // namespace MachineMemory

class MachineMemoryTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_savedConfig = EmuConfig;
		m_savedCpu = cpuRegs;
		m_savedIop = psxRegs;
		ASSERT_TRUE(TestBios::Write(dir.Path("bios.bin").string()));
		EmuConfig.BiosFilename = wxFileName(dir.WxPath("bios.bin"));
		EmuConfig.Cpu.Recompiler.EnableEECache = false;
		vtlbUpdateCacheMode(false);
		vm.ReserveAll();
		vm.ResetAll();
		MachineMemory::InstallPluginFakes();
		MemoryMapFakes::Calls().clear();
		MachineMemory::Invalidations().clear();
		eeActiveProvider = &MachineMemory::RecordingEe;
		iopActiveProvider = &MachineMemory::RecordingIop;
		activeVu0Provider = &vu0;
		activeVu1Provider = &vu1;
	}
	void TearDown() override
	{
		eeActiveProvider = nullptr;
		iopActiveProvider = nullptr;
		activeVu0Provider = activeVu1Provider = nullptr;
		MachineMemory::RemovePluginFakes();
		EmuConfig = m_savedConfig;
		cpuRegs = m_savedCpu;
		psxRegs = m_savedIop;
	}

	static std::vector<std::string>& Calls() { return MemoryMapFakes::Calls(); }

	ScratchDir dir{"tavri-memmap"};
	HostVmMemory vm;
	MachineMemory::RecordingVu vu0, vu1;
	EmuSettings m_savedConfig;
	EeRegisters m_savedCpu;
	IopRegisters m_savedIop;
};

#pragma once

// The report of the program's version and the host machine that opens every log.

#include "Utilities/Types.h"

#include <wx/string.h>

struct HostCpuInfo;

struct HostMachineFacts
{
	wxString OperatingSystem;
	u64 PhysicalRamBytes = 0;
	u32 CpuSpeedMHz = 0;
};

// Writes the report to Console from the given processor record and facts.
void WriteHostMachineReport(const HostCpuInfo& cpu, const HostMachineFacts& facts);

// Gathers this machine's facts (CPU detection, the clock, sysinfo, the OS text) and writes the report.
void LogHostMachineInfo();

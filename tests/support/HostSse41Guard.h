#pragma once

// The host's SSE4.1 flag as the host has it, or cleared, for the lifetime of the object: the code generators
// choose their older sequences when it is off.

#include "emitter/HostCpu.h"

class HostSse41Guard
{
public:
	HostSse41Guard()
	{
		HostCpu.Identify();
		m_saved = HostCpu.Flags1;
	}
	~HostSse41Guard() { HostCpu.Flags1 = m_saved; }
	HostSse41Guard(const HostSse41Guard&) = delete;
	HostSse41Guard& operator=(const HostSse41Guard&) = delete;

	bool HostHas() const { return (m_saved & CpuFlags1::SSE4_1) != 0; }
	void Set(bool on) { HostCpu.Flags1 = on ? m_saved : (m_saved & ~CpuFlags1::SSE4_1); }

private:
	u32 m_saved = 0;
};

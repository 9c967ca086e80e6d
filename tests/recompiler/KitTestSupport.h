#pragma once

// Small guest programs for the recompiler's tests, and a fixture that keeps the settings, the host
// features and the op table as the test found them.

#include "DiffKit.h"

#include "Config.h"
#include "debug/TraceLog.h"
#include "x86/EeRecBlockCompiler.h"
#include "x86/EeRecOps.h"
#include "x86/EeRecompiler.h"

#include "emitter/HostCpu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KitTest
{
// The assembler header every program starts with.
inline const char* const Header =
	".set noreorder\n.set gp=64\n.set noat\n.set nomacro\n.text\n.globl _start\n_start:\n";
// The sentinel that ends a run.
inline const char* const Sentinel = "sentinel:\n\tj sentinel\n\tnop\n";

inline std::string Program(const std::string& body)
{
	return std::string(Header) + body + "\n" + Sentinel;
}

inline std::vector<uint8_t> Build(const std::string& body)
{
	std::vector<uint8_t> binary;
	std::string error;
	const bool ok = DiffKit::Assemble(Program(body), binary, error);
	EXPECT_TRUE(ok) << error << "\n" << Program(body);
	return binary;
}

class Fixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		HostCpu.Identify();
		m_hostCpu = HostCpu;
		m_config = EmuConfig;
		m_perf = SysConsole.eeRecPerf.Enabled;
		m_goOn = eeRecGoOn;
	}
	void TearDown() override
	{
		SysConsole.eeRecPerf.Enabled = m_perf;
		eeRecGoOn = m_goOn;
		for (const char* op : m_overridden)
			eeRecSetOpOverride(op, nullptr);
		HostCpu = m_hostCpu;
		EmuConfig = m_config;
	}
	void Override(const char* mnemonic, void (*emit)())
	{
		eeRecSetOpOverride(mnemonic, emit);
		m_overridden.push_back(mnemonic);
	}

	HostCpuInfo m_hostCpu{};
	EmuSettings m_config;
	std::vector<const char*> m_overridden;
	bool m_perf = false; // the recompiler's performance notes, which tests turn on
	bool m_goOn = true;  // blocks going on past jumps and branches, which tests of single blocks turn off
};
} // namespace KitTest

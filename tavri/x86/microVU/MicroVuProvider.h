#pragma once

// The microVU providers "mVU0" and "mVU1". Open and Close count themselves by atomic exchange, so their work runs
// once whatever the caller does; VU1's Close and Reset first wait until the VU1 worker thread is idle, because the
// worker runs VU1's compiled code.

#include "x86/microVU/MicroVu.h"

#include "System/CpuProviders.h"

template <int Unit>
class MicroVuProvider final : public VuCpuProvider
{
public:
	MicroVuProvider() { unitIndex = Unit; }
	~MicroVuProvider() override;

	const char* ShortName() const override { return Unit ? "mVU1" : "mVU0"; }
	wxString LongName() const override { return Unit ? L"microVU1 Recompiler" : L"microVU0 Recompiler"; }
	void Open() override;
	void Close() override;
	void Reset() override;
	void Execute(s32 cycles) override;
	void Step() override {}
	void ClearRange(u32 address, u32 size) override;
	u32 CacheSizeMb() const override;
	void SetCacheSizeMb(u32 mb) override;
	void OnVsync() override {}
	// Compiled code never stops at an XGKICK, so there is never a program to resume.
	void ResumeXGkick() override {}

	static MicroVuState& State() { return microVuUnit(Unit); }
};

using MVU0Provider = MicroVuProvider<0>;
using MVU1Provider = MicroVuProvider<1>;

// Factories for the provider pack.
VuCpuProvider* MakeMicroVU0Provider();
VuCpuProvider* MakeMicroVU1Provider();

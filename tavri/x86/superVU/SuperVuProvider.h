#pragma once

// The SuperVU providers "sVU0" and "sVU1". Open and Close count themselves by atomic exchange, so their work runs
// once whatever the caller does; VU1's Close and Reset first wait until the VU1 worker thread is idle (it may still
// run VU1 work queued for another engine). The cache size is fixed at 8 MB.

#include "x86/superVU/SuperVu.h"

#include "System/CpuProviders.h"

template <int Unit>
class SuperVuProvider final : public VuCpuProvider
{
public:
	SuperVuProvider() { unitIndex = Unit; }
	~SuperVuProvider() override;

	const char* ShortName() const override { return Unit ? "sVU1" : "sVU0"; }
	wxString LongName() const override { return Unit ? L"SuperVU1 Recompiler" : L"SuperVU0 Recompiler"; }
	void Open() override;
	void Close() override;
	void Reset() override;
	// VU1 runs until its program ends (the cycles are not used); VU0 runs one program invocation within the budget
	// and leaves its program counter where it stopped.
	void Execute(s32 cycles) override;
	void Step() override {}
	void ClearRange(u32 address, u32 size) override;
	u32 CacheSizeMb() const override { return SuperVuCache::CacheMb; }
	void SetCacheSizeMb(u32) override {}
	void OnVsync() override {}
	void ResumeXGkick() override;
};

using SVU0Provider = SuperVuProvider<0>;
using SVU1Provider = SuperVuProvider<1>;

// Factories for the provider pack.
VuCpuProvider* MakeSuperVU0Provider();
VuCpuProvider* MakeSuperVU1Provider();

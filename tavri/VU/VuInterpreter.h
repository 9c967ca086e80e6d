#pragma once

// The micro-program interpreters of VU0 and VU1 and their providers ("intVU0", "intVU1").
//
// One step runs one instruction pair: fetch, control bits (E, M, D, T), the register usage of both halves, the stalls
// on results not yet ready, the upper op, the lower op (seeing VF registers and the clip flag as they were before the
// upper op), pipeline entries, retirement, and the branch and end countdowns. The caller masks the PC to a pair of the
// micro memory before each step and adds one cycle after it.

#include "System/CpuProviders.h"

void vuInterpStepVU0();
void vuInterpStepVU1();

// The warning of a pair whose upper op reads the clip flag while its lower op writes it (the lower op is dropped).
inline constexpr const char* VuClipConflictWarning =
	"*TAVRI*: Warning, VI write to the same reg in both lower/upper cycle";

template <int Unit>
class IntVuProvider : public VuCpuProvider
{
public:
	IntVuProvider()
	{
		unitIndex = Unit;
		isInterpreter = true;
	}
	~IntVuProvider() override;

	const char* ShortName() const override { return Unit ? "intVU1" : "intVU0"; }
	wxString LongName() const override { return Unit ? L"VU1 Interpreter" : L"VU0 Interpreter"; }
	void Close() override;
	void Reset() override;
	// Runs pairs while the unit is busy, `pairs` at most; an idle unit with a pending branch or end countdown gets
	// exactly one more pair. Computes under the VU's rounding (VuFloatScope).
	void Execute(s32 pairs) override;
	void Step() override;
	void ClearRange(u32, u32) override {}
	u32 CacheSizeMb() const override { return 0; }
	void SetCacheSizeMb(u32) override {}
};

using IntVU0Provider = IntVuProvider<0>;
using IntVU1Provider = IntVuProvider<1>;

// Factories for the provider pack.
VuCpuProvider* MakeIntVU0Provider();
VuCpuProvider* MakeIntVU1Provider();

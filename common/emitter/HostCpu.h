#pragma once

// What the host processor is and what it can do.
//
// HostCpu is identified once (CPUID), and its feature bits are packed into two words that the code
// generators test: Flags1 from leaf 1 (EDX bits with the reserved ones squeezed out, then four ECX bits)
// and Flags2 from the AVX/FMA bits and the AMD extended leaf. The packing is a pure function of the
// register values (IdentifyFrom), so it can be checked against any vendor's answers.

#include "Utilities/Types.h"

#include <wx/string.h>

#include <sched.h>

struct CpuidResult
{
	u32 eax = 0;
	u32 ebx = 0;
	u32 ecx = 0;
	u32 edx = 0;
};

// The CPUID answers that identification reads (missing leaves read as zero), and XCR0.
struct CpuidSnapshot
{
	CpuidResult Leaf0;    // highest standard leaf; vendor text in ebx, edx, ecx
	CpuidResult Leaf1;    // signature and standard features
	CpuidResult Ext0;     // 0x80000000: highest extended leaf
	CpuidResult Ext1;     // 0x80000001: extended features
	CpuidResult Brand[3]; // 0x80000002-0x80000004
	u32 Xcr0Low = 0;      // XGETBV(0), read only when the OS reports XSAVE support
	u32 Xcr0High = 0;

	static CpuidSnapshot ReadHost();
};

// Bits of HostCpuInfo::Flags1.
namespace CpuFlags1
{
enum : u32
{
	FPU = 1u << 0,
	TSC = 1u << 4,
	CX8 = 1u << 7,
	CMOV = 1u << 13,
	CLFSH = 1u << 17,
	MMX = 1u << 20,
	FXSR = 1u << 21,
	SSE = 1u << 22,
	SSE2 = 1u << 23,
	HTT = 1u << 25,
	SSE3 = 1u << 28,
	SSSE3 = 1u << 29,
	SSE4_1 = 1u << 30,
	SSE4_2 = 1u << 31,
};
}

// Bits of HostCpuInfo::Flags2.
namespace CpuFlags2
{
enum : u32
{
	AVX = 1u << 0,
	FMA = 1u << 1,
	MMX2 = 1u << 2,
	AMD64 = 1u << 3,
	E3DNOW = 1u << 4, // 3DNow! extensions
	_3DNOW = 1u << 5,
	SSE4a = 1u << 6,
};
}

struct HostCpuInfo
{
	bool Identified;
	s32 VendorIndex; // 0 "GenuineIntel", 1 "AuthenticAMD", 2 any other
	s32 Family;
	s32 Model;
	s32 Type;
	s32 Stepping;
	u32 StdFeaturesEdx;
	u32 StdFeaturesEcx;
	u32 ExtFeaturesEdx;
	u32 ExtFeaturesEcx;
	char VendorName[16];
	char BrandName[50];
	u32 Flags1;
	u32 Flags2;
	s32 LogicalCores;

	// Fills the record from the host's CPUID the first time; later calls do nothing.
	void Identify();
	// Fills the record from the given answers (sets Identified).
	void IdentifyFrom(const CpuidSnapshot& regs);
	// AMD processors with the 0x80000008 leaf report cores, not hyper-threads, through HTT.
	void ClearAmdHyperThreading(u32 highest_extended_leaf);
	void CountLogicalCores();
	// "Standard OEM", "Overdrive", "Dual", "Reserved" or "Unknown".
	wxString GetTypeName() const;
	// The clock against the monotonic counter, thread pinned; 0 without a time-stamp counter.
	u32 MeasureClockMHz() const;
	// Time-stamp-counter ticks in the given span of counter ticks.
	u64 MeasureTscTicks(u64 counter_span) const;
	// Sets HostMxcsrMask from a generated FXSAVE. Overwrites the calling thread's emit pointer.
	void DetectMxcsrMask();
	void CheckSimdSupport() { DetectMxcsrMask(); }
	// The start-up sequence: Identify, the AMD HTT rule, CountLogicalCores, DetectMxcsrMask.
	void DetectAll();

	bool HasTSC() const { return Flags1 & CpuFlags1::TSC; }
	bool HasMMX() const { return Flags1 & CpuFlags1::MMX; }
	bool HasSSE() const { return Flags1 & CpuFlags1::SSE; }
	bool HasSSE2() const { return Flags1 & CpuFlags1::SSE2; }
	bool HasHTT() const { return Flags1 & CpuFlags1::HTT; }
	bool HasSSE3() const { return Flags1 & CpuFlags1::SSE3; }
	bool HasSSSE3() const { return Flags1 & CpuFlags1::SSSE3; }
	bool HasSSE4_1() const { return Flags1 & CpuFlags1::SSE4_1; }
	bool HasSSE4_2() const { return Flags1 & CpuFlags1::SSE4_2; }
	bool HasAVX() const { return Flags2 & CpuFlags2::AVX; }
	bool HasFMA() const { return Flags2 & CpuFlags2::FMA; }
	bool HasMMX2() const { return Flags2 & CpuFlags2::MMX2; }
	bool HasAMD64() const { return Flags2 & CpuFlags2::AMD64; }
	bool Has3DNOW2() const { return Flags2 & CpuFlags2::E3DNOW; }
	bool Has3DNOW() const { return Flags2 & CpuFlags2::_3DNOW; }
	bool HasSSE4a() const { return Flags2 & CpuFlags2::SSE4a; }
};

// The host processor; zero until identified.
extern HostCpuInfo HostCpu;
// The MXCSR bits the processor accepts; 0 until DetectMxcsrMask runs.
extern u32 HostMxcsrMask;
// Ticks per second of the counter the clock is measured against.
extern u64 HostTickFrequency;

// The mask for a processor with SSE: 0xFFBF (no denormals-are-zero), 0xFFFF with SSE2,
// or what its FXSAVE reported when that is not zero.
u32 MxcsrMaskFor(bool has_sse2, u32 fxsave_mask);

// The counter the clock is measured against, and the time-stamp counter. Tests install their own.
struct HostClockSource
{
	u64 Frequency;
	u64 (*ReadCounter)();
	u64 (*ReadTsc)();
};
const HostClockSource& DefaultHostClockSource();
// Installs a clock source and returns the previous one.
HostClockSource SetHostClockSource(const HostClockSource& clock);

// Pins the calling thread to the lowest processor of the process's mask for its lifetime.
class ScopedThreadAffinity
{
public:
	ScopedThreadAffinity();
	~ScopedThreadAffinity();
	ScopedThreadAffinity(const ScopedThreadAffinity&) = delete;
	ScopedThreadAffinity& operator=(const ScopedThreadAffinity&) = delete;

	bool IsPinned() const { return m_has_previous; }

private:
	cpu_set_t m_previous;
	bool m_has_previous = false;
};

// The host operating system: distribution name, kernel release and word size.
wxString OSVersionString();

/*
 * Collects what the program needs to know about its host: processor identity and features, clock
 * rate, accepted MXCSR bits and operating system name. Raw CPUID answers go into a snapshot, which
 * is decoded into a record and two packed flag words; the later detection steps test those, so
 * identification has to come first. Measuring the clock is not part of the start-up sequence: it
 * reads its counters through a replaceable process-wide source and pins the thread while it
 * samples.
 */
#include "emitter/HostCpu.h"

#include "emitter/x86emitter.h"

#include "Utilities/Console.h"
#include "Utilities/HostSystem.h"
#include "Utilities/VirtualMemory.h"

#include <wx/textfile.h>

#include <chrono>
#include <cpuid.h>
#include <cstring>
#include <thread>
#include <x86intrin.h>

#include <pthread.h>
#include <sys/utsname.h>
#include <unistd.h>

HostCpuInfo HostCpu;
u32 HostMxcsrMask = 0;
u64 HostTickFrequency = 0;

// --------------------------------------------------------------------------------------
//  Identification
// --------------------------------------------------------------------------------------
namespace
{
CpuidResult Cpuid(u32 leaf)
{
	CpuidResult r;
	__cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
	return r;
}

constexpr u32 Bit(u32 value, int bit)
{
	return (value >> bit) & 1;
}
} // namespace

CpuidSnapshot CpuidSnapshot::ReadHost()
{
	CpuidSnapshot s;
	s.Leaf0 = Cpuid(0);
	// A leaf above the reported maximum can return unrelated data, so it is not queried and the
	// member keeps its zeros.
	if (s.Leaf0.eax >= 1)
		s.Leaf1 = Cpuid(1);
	s.Ext0 = Cpuid(0x80000000);
	if (s.Ext0.eax >= 0x80000001)
		s.Ext1 = Cpuid(0x80000001);
	for (int i = 0; i < 3; ++i)
		s.Brand[i] = Cpuid(0x80000002 + i);
	// XGETBV is an invalid instruction unless the OS has enabled XSAVE.
	if (Bit(s.Leaf1.ecx, 27))
	{
		// XGETBV takes the register number in ecx, here 0 for XCR0, and returns the 64-bit value
		// split over edx and eax.
		u32 low, high;
		__asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
		s.Xcr0Low = low;
		s.Xcr0High = high;
	}
	return s;
}

void HostCpuInfo::Identify()
{
	// This also keeps a record that IdentifyFrom filled from other answers, because it sets the
	// same flag.
	if (Identified)
		return;
	IdentifyFrom(CpuidSnapshot::ReadHost());
}

void HostCpuInfo::IdentifyFrom(const CpuidSnapshot& regs)
{
	Identified = true;

	std::memset(VendorName, 0, sizeof(VendorName));
	// CPUID spreads the twelve vendor characters over ebx, edx, ecx in that order; the bytes
	// cleared above supply the terminator.
	std::memcpy(VendorName + 0, &regs.Leaf0.ebx, 4);
	std::memcpy(VendorName + 4, &regs.Leaf0.edx, 4);
	std::memcpy(VendorName + 8, &regs.Leaf0.ecx, 4);
	if (std::memcmp(VendorName, "GenuineIntel", 12) == 0)
		VendorIndex = 0;
	else if (std::memcmp(VendorName, "AuthenticAMD", 12) == 0)
		VendorIndex = 1;
	else
		VendorIndex = 2;

	const u32 signature = regs.Leaf0.eax >= 1 ? regs.Leaf1.eax : 0;
	// These are the base signature fields: 0x306C3 gives stepping 3, model 0xC, family 6 and type
	// 0.
	Stepping = signature & 0xF;
	Model = (signature >> 4) & 0xF;
	Family = (signature >> 8) & 0xF;
	Type = (signature >> 12) & 3;
	StdFeaturesEdx = regs.Leaf0.eax >= 1 ? regs.Leaf1.edx : 0;
	StdFeaturesEcx = regs.Leaf0.eax >= 1 ? regs.Leaf1.ecx : 0;

	const bool has_ext1 = regs.Ext0.eax >= 0x80000001;
	ExtFeaturesEdx = has_ext1 ? regs.Ext1.edx : 0;
	ExtFeaturesEcx = has_ext1 ? regs.Ext1.ecx : 0;

	std::memset(BrandName, 0, sizeof(BrandName));
	for (int i = 0; i < 3; ++i)
	{
		// Each leaf holds 16 characters in register order, 48 in all, so the last two bytes of
		// BrandName stay zero and end the string.
		const u32 words[4] = {regs.Brand[i].eax, regs.Brand[i].ebx, regs.Brand[i].ecx, regs.Brand[i].edx};
		std::memcpy(BrandName + i * 16, words, 16);
	}

	const u32 edx = StdFeaturesEdx;
	const u32 ecx = StdFeaturesEcx;
	// EDX bits 7, 10, 20 and 31 are left out and the rest move down to close the gaps. SSE, for
	// example, is EDX bit 25 and lands in bit 18 + (25 - 21) = 22, the position of CpuFlags1::SSE.
	// These shifts and that enum must change together.
	Flags1 = (edx & 0x7F)                  // FPU .. PAE
			 | ((edx >> 8) & 0x3) << 7     // CX8, APIC
			 | ((edx >> 11) & 0x1FF) << 9  // SEP .. CLFSH
			 | ((edx >> 21) & 0x3FF) << 18 // DS .. bit 30
			 | Bit(ecx, 0) << 28           // SSE3
			 | Bit(ecx, 9) << 29           // SSSE3
			 | Bit(ecx, 19) << 30          // SSE4.1
			 | Bit(ecx, 20) << 31;         // SSE4.2

	// AVX and FMA count only when the OS saves the YMM state (XCR0 bits 1 and 2).
	u32 flags2 = 0;
	if (Bit(ecx, 27) && (regs.Xcr0Low & 0x6) == 0x6 && regs.Xcr0High == 0)
		flags2 |= Bit(ecx, 28) << 0 | Bit(ecx, 12) << 1;
	flags2 |= Bit(ExtFeaturesEdx, 22) << 2   // MMX extensions
			  | Bit(ExtFeaturesEdx, 29) << 3 // 64-bit mode
			  | Bit(ExtFeaturesEdx, 30) << 4 // 3DNow! extensions
			  | Bit(ExtFeaturesEdx, 31) << 5 // 3DNow!
			  | Bit(ExtFeaturesEcx, 6) << 6; // SSE4a
	Flags2 = flags2;
}

void HostCpuInfo::ClearAmdHyperThreading(u32 highest_extended_leaf)
{
	// Needs VendorIndex, and has to follow identification, which would set the HTT bit again from
	// the raw EDX value.
	if (highest_extended_leaf >= 0x80000008 && VendorIndex == 1)
		Flags1 &= ~CpuFlags1::HTT;
}

void HostCpuInfo::CountLogicalCores()
{
	// Stays at 1 when sysconf reports failure with -1.
	LogicalCores = 1;
	const long online = sysconf(_SC_NPROCESSORS_ONLN);
	if (online > 0)
		LogicalCores = static_cast<s32>(online);
}

wxString HostCpuInfo::GetTypeName() const
{
	switch (Type)
	{
		case 0: return L"Standard OEM";
		case 1: return L"Overdrive";
		case 2: return L"Dual";
		case 3: return L"Reserved";
		default: return L"Unknown";
	}
}

void HostCpuInfo::DetectAll()
{
	Identify();
	// The record does not keep the highest extended leaf, so it is asked for again here.
	ClearAmdHyperThreading(Cpuid(0x80000000).eax);
	CountLogicalCores();
	DetectMxcsrMask();
}

// --------------------------------------------------------------------------------------
//  Clock
// --------------------------------------------------------------------------------------
namespace
{
u64 ReadTimeStampCounter()
{
	// The wrapper gives the intrinsic the function pointer type that HostClockSource stores.
	return __rdtsc();
}

HostClockSource& ActiveClock()
{
	// Starts as a copy of the default on first use; handing out a reference lets
	// SetHostClockSource replace it.
	static HostClockSource active = DefaultHostClockSource();
	return active;
}
} // namespace

const HostClockSource& DefaultHostClockSource()
{
	static const HostClockSource clock = {GetTickFrequency(), &GetCpuTicks, &ReadTimeStampCounter};
	return clock;
}

HostClockSource SetHostClockSource(const HostClockSource& clock)
{
	HostClockSource previous = ActiveClock();
	ActiveClock() = clock;
	return previous;
}

u32 HostCpuInfo::MeasureClockMHz() const
{
	const u64 frequency = ActiveClock().Frequency;
	// Published before the TSC test, so the frequency is known even when the result is 0.
	HostTickFrequency = frequency;
	if (!HasTSC())
		return 0;
	// Counters whose rate is a whole number of kHz give an exact 1 ms span; others (the 3.579545 MHz
	// ACPI timer) measure over 2 ms so that the rounding of the span weighs less.
	if (frequency % 1000 < 400)
		return static_cast<u32>(MeasureTscTicks(frequency / 1000) / 1000);
	// At 3579545 Hz the remainder is 545, so the span is 7159 counter ticks, about 2 ms. A 3 GHz
	// processor advances about 6,000,000 ticks in that time, and dividing by 2000 gives 3000 MHz.
	return static_cast<u32>(MeasureTscTicks(frequency / 500) / 2000);
}

u64 HostCpuInfo::MeasureTscTicks(u64 counter_span) const
{
	// Both ends of the measurement should read the same processor's time-stamp counter.
	ScopedThreadAffinity pin;
	const HostClockSource clock = ActiveClock();

	// Start right on a counter edge.
	u64 start, t0;
	// The pair is kept only if a second counter read differs from the first, which puts t0 close
	// to the moment the counter moved on. An installed source must therefore advance, or this loop
	// does not end.
	do
	{
		start = clock.ReadCounter();
		t0 = clock.ReadTsc();
	} while (clock.ReadCounter() == start);

	u64 now, t1;
	// The reads keep the order used at the start, so the delay between them largely cancels out.
	// The unsigned difference stays right if the counter wraps.
	do
	{
		now = clock.ReadCounter();
		t1 = clock.ReadTsc();
	} while (now - start < counter_span);

	const u64 ticks = t1 - t0;
	const u64 elapsed = now - start;
	const u64 over = elapsed - counter_span;
	if (over == 0)
		return ticks;
	// Takes off the share of ticks that belongs to the overshoot: 5000 ticks over 1250 counter
	// ticks, with 1000 asked for, give 5000 - 5000 / 1250 * 250 = 4000.
	return static_cast<u64>(static_cast<double>(ticks) -
							static_cast<double>(ticks) / static_cast<double>(elapsed) * static_cast<double>(over));
}

// --------------------------------------------------------------------------------------
//  ScopedThreadAffinity
// --------------------------------------------------------------------------------------
ScopedThreadAffinity::ScopedThreadAffinity()
{
	cpu_set_t process;
	CPU_ZERO(&process);
	if (sched_getaffinity(getpid(), sizeof(process), &process) != 0)
		return;

	int cpu = 0;
	while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &process))
		++cpu;
	if (cpu == CPU_SETSIZE)
		return;

	cpu_set_t previous;
	CPU_ZERO(&previous);
	// The old mask is needed for the destructor; if it cannot be read, pinning is not attempted.
	const bool have_previous = pthread_getaffinity_np(pthread_self(), sizeof(previous), &previous) == 0;

	cpu_set_t pinned;
	CPU_ZERO(&pinned);
	CPU_SET(cpu, &pinned);
	if (!have_previous || pthread_setaffinity_np(pthread_self(), sizeof(pinned), &pinned) != 0)
	{
		u32 process_mask = 0;
		for (int i = 0; i < 32; ++i)
			if (CPU_ISSET(i, &process))
				process_mask |= 1u << i;
		const long configured = sysconf(_SC_NPROCESSORS_CONF);
		// Shifting a 32-bit value by 32 is undefined, so 32 or more processors are handled apart;
		// 8 give 0xFF.
		const u32 system_mask = configured >= 32 ? ~0u : configured > 0 ? (1u << configured) - 1 : 0;
		Console.Warning("CpuDetect: SetThreadAffinityMask failed...\n\tSystem Affinity : 0x%08x\tProcess Affinity: "
						"0x%08x\tAttempted Thread Affinity CPU: %d",
						system_mask, process_mask, cpu);
	}
	else
	{
		// Stored only after pinning succeeded, so the destructor has nothing to undo otherwise.
		m_previous = previous;
		m_has_previous = true;
	}

	// Let the scheduler move the thread before anything is measured.
	std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

ScopedThreadAffinity::~ScopedThreadAffinity()
{
	if (m_has_previous)
		pthread_setaffinity_np(pthread_self(), sizeof(m_previous), &m_previous);
}

// --------------------------------------------------------------------------------------
//  MXCSR mask
// --------------------------------------------------------------------------------------
namespace
{
// A page of its own for the generated FXSAVE, and the area it saves to.
alignas(4096) u8 DetectionCodePage[4096];
// FXSAVE writes 512 bytes and faults on an operand that is not 16-byte aligned.
alignas(16) u8 FxsaveArea[512];
} // namespace

u32 MxcsrMaskFor(bool has_sse2, u32 fxsave_mask)
{
	if (fxsave_mask)
		return fxsave_mask;
	return has_sse2 ? 0xFFFF : 0xFFBF;
}

void HostCpuInfo::DetectMxcsrMask()
{
	if (!HasSSE())
		return;

	using namespace x86Emitter;
	// An earlier call leaves the page executable and not writable, so it must be opened again
	// before emitting.
	HostPageProtect(DetectionCodePage, sizeof(DetectionCodePage), PageAccessMode::ReadWrite());
	EmitPtr = DetectionCodePage;
	EmitFxsave(IndirectOperand(FxsaveArea));
	EmitRet();
	HostPageProtect(DetectionCodePage, sizeof(DetectionCodePage), PageAccessMode::ReadExec());

	// A processor that does not report a mask leaves its field alone; clearing the area makes that
	// read as 0, which MxcsrMaskFor replaces by a default.
	std::memset(FxsaveArea, 0, sizeof(FxsaveArea));
	reinterpret_cast<void (*)()>(DetectionCodePage)();

	u32 saved_mask;
	// Bytes 28 to 31 of the FXSAVE image hold the MXCSR mask.
	std::memcpy(&saved_mask, FxsaveArea + 28, 4);
	HostMxcsrMask = MxcsrMaskFor(HasSSE2(), saved_mask);
}

// --------------------------------------------------------------------------------------
//  Operating system
// --------------------------------------------------------------------------------------
namespace
{
// PRETTY_NAME of os-release(5), unquoted; empty when there is none.
wxString DistributionName()
{
	// The second path is also tried when the first file opens but has no PRETTY_NAME line.
	for (const char* path : {"/etc/os-release", "/usr/lib/os-release"})
	{
		wxTextFile file;
		if (!wxFileExists(path) || !file.Open(path, wxConvUTF8))
			continue;
		for (size_t i = 0; i < file.GetLineCount(); ++i)
		{
			const wxString& line = file[i];
			wxString value;
			if (!line.StartsWith(L"PRETTY_NAME=", &value))
				continue;
			value.Trim(true).Trim(false);
			// The length test stops a lone quote from counting as both the opening and the closing
			// one.
			if (value.length() >= 2 && (value[0] == '"' || value[0] == '\'') && value.Last() == value[0])
				value = value.Mid(1, value.length() - 2);
			return value;
		}
	}
	return wxString();
}
} // namespace

wxString OSVersionString()
{
	utsname info;
	if (uname(&info) != 0)
		return L"uname Error!";

	// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64, 64-bit"
	wxString text = DistributionName();
	if (!text.empty())
		text += L", ";
	text += wxString::FromUTF8(info.sysname) + L" " + wxString::FromUTF8(info.release);

	const wxString machine = wxString::FromUTF8(info.machine);
	// Four-character names such as i686 count as 32-bit; other machine names add no word size.
	if (machine == L"x86_64")
		text += L", 64-bit";
	else if (machine.length() == 4 && machine[0] == 'i' && machine.EndsWith(L"86"))
		text += L", 32-bit";
	return text;
}

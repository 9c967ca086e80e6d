#pragma once

// The sampling profiler: where the emulation threads spend their host time.
//
// Each recompiler's code cache registers its range when it reserves its memory and removes it when
// the memory goes. A sampling thread reads the instruction pointer of a profiled host thread every
// 5 ms, counts it against the range that holds it or, outside every range, against the loaded
// module (executable or library) that holds it, and after every 501 samples writes the shares to
// the console:
//     Sampling Profiler Results:
//     | EErec: 49.90% || IOPrec: 10.18% || Recs Total: 60.08% |
//     | tavri: 30.14% || libc.so.6: 9.78% |
// Nothing in the machine starts the sampler: a developer points profiledThread at the thread to
// watch, sets profilerRunning and runs profilerThread on a thread of its own.

#include "Utilities/Types.h"

#include <wx/string.h>

#include <atomic>
#include <map>
#include <pthread.h>
#include <string>
#include <vector>

struct ProfilerRange
{
	uptr begin;
	uptr end; // the last byte
	u32 length;
	wxString name;
	u32 hits; // samples counted since the last report
};

// Appends the range unless one of that name is registered already. Usable during static
// construction.
void ProfilerRegisterSource(const wxString& name, const void* base, u32 length);
// Removes the first range of that name; nothing when there is none.
void ProfilerTerminateSource(const wxString& name);
// Counts a sample against the first range that holds the address; false when none does.
bool ProfilerLookup(uptr address);
// A copy of the registered ranges, in registration order.
std::vector<ProfilerRange> ProfilerSources();

// A host thread to sample; unset while `set` is false.
struct ProfiledThread
{
	bool set = false;
	pthread_t handle{};
};

extern std::atomic<bool> profilerRunning;
extern ProfiledThread profiledThread;
extern ProfiledThread secondProfiledThread;

// The sampling thread's body: samples while profilerRunning is set. Returns -1.
int profilerThread();

// The instruction pointer of another thread of this process, read in a signal handler on that
// thread; false when the thread does not answer within a second.
bool ProfilerReadThreadPc(pthread_t thread, uptr& pc);

struct ProfilerModule
{
	wxString name; // the file name without its folder, or "[Unknown]"
	u32 hits;
};

// The sampling state: the thread body drives one, tests feed one addresses directly.
class ProfilerSampler
{
public:
	static constexpr u32 ReportInterval = 500; // a report once more samples than this were taken

	// Empties the module counts and the sample count.
	void Reset();
	// One round: the report when due, then the sample of the profiled thread (counted against a range
	// or a module) and, when there is one, the sample of the second thread (counted only in a range).
	void Sample(uptr pc, const uptr* secondPc = nullptr);
	// Writes the report to the console and sets the console title to its range text; zeroes the
	// ranges' hits, empties the module counts. Returns the text written.
	wxString Report();

	// A sample outside every range, counted against the module that holds the address.
	void CountOutside(uptr address);
	// A sample in the module of that file ("[Unknown]" for an empty path). Modules are keyed by their
	// full path and named after its last part.
	void CountModule(const wxString& path);

	u32 SampleCount() const { return m_sampleCount; }
	const std::map<wxString, ProfilerModule>& Modules() const { return m_modules; }

private:
	std::map<wxString, ProfilerModule> m_modules;
	u32 m_sampleCount = 0;
};

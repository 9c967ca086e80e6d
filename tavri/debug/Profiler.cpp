/*
 * Estimates where threads spend their time by sampling their instruction pointers. About every 5
 * ms profilerThread interrupts the profiled threads with a signal, and ProfilerSampler::Sample
 * credits the address to a registered code range or, for the first thread, to the loaded module
 * that dladdr finds. Report turns the counts into percentages and clears them. The range list is
 * guarded by ProfilerLock because code may be registered from other threads; the module counts
 * belong to the sampler and have no lock.
 */
#include "debug/Profiler.h"

#include "Config.h"

#include "Utilities/Console.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <ucontext.h>
#include <vector>

std::atomic<bool> profilerRunning{false};
ProfiledThread profiledThread;
ProfiledThread secondProfiledThread;

namespace
{
// Both live in functions so that code reserves built during static construction can register
// before this unit's own statics exist.
std::mutex& ProfilerLock()
{
	static std::mutex lock;
	return lock;
}

std::vector<ProfilerRange>& ProfilerRanges()
{
	static std::vector<ProfilerRange> ranges;
	return ranges;
}
} // namespace

void ProfilerRegisterSource(const wxString& name, const void* base, u32 length)
{
	std::lock_guard<std::mutex> guard(ProfilerLock());
	auto& ranges = ProfilerRanges();
	// A name that is already registered keeps its old range, so code that moves must be terminated
	// first.
	if (std::any_of(ranges.begin(), ranges.end(), [&](const ProfilerRange& r) { return r.name == name; }))
		return;
	const uptr begin = reinterpret_cast<uptr>(base);
	// The end is inclusive: base 0x1000 with length 0x100 covers 0x1000 to 0x10FF.
	ranges.push_back({begin, begin + length - 1, length, name, 0});
}

void ProfilerTerminateSource(const wxString& name)
{
	std::lock_guard<std::mutex> guard(ProfilerLock());
	auto& ranges = ProfilerRanges();
	const auto found =
		std::find_if(ranges.begin(), ranges.end(), [&](const ProfilerRange& r) { return r.name == name; });
	if (found != ranges.end())
		ranges.erase(found);
}

// A successful lookup also counts a hit, so this is not a plain query. Where ranges overlap, the
// one registered first gets the hit.
bool ProfilerLookup(uptr address)
{
	std::lock_guard<std::mutex> guard(ProfilerLock());
	for (ProfilerRange& r : ProfilerRanges())
	{
		if (r.begin <= address && address <= r.end)
		{
			++r.hits;
			return true;
		}
	}
	return false;
}

std::vector<ProfilerRange> ProfilerSources()
{
	std::lock_guard<std::mutex> guard(ProfilerLock());
	return ProfilerRanges();
}

// ------------------------------------------------------------------------------------------------
//  Sampling
// ------------------------------------------------------------------------------------------------
namespace
{
wxString ShareLine(const wxString& name, u32 hits, u32 samples)
{
	// The double constant keeps hits * 100 from overflowing 32 bits. 50 hits in 200 samples give
	// 25.00%.
	const float share = samples ? static_cast<float>(hits * 100.0 / samples) : 0.0f;
	return wxString::Format(L"| %s: %2.2f%% |", name, static_cast<double>(share));
}

// The marker of the vector-unit recompiler that is not in use: its ranges exist but mean nothing.
const wchar_t* HiddenMarker()
{
	const EmuSettings::RecompilerOptions& rec = EmuConfig.Cpu.Recompiler;
	// Report drops every range whose name contains the marker, so "mVU" hides the ranges of both
	// units at once.
	if (!rec.UseMicroVU0 && !rec.UseMicroVU1)
		return L"mVU";
	if (!rec.UseMicroVU0)
		return L"mVU0";
	if (!rec.UseMicroVU1)
		return L"mVU1";
	return L"sVU";
}
} // namespace

void ProfilerSampler::Reset()
{
	m_modules.clear();
	m_sampleCount = 0;
}

void ProfilerSampler::CountModule(const wxString& path)
{
	const wxString key = path.empty() ? wxString(L"[Unknown]") : path;
	const auto found = m_modules.find(key);
	if (found != m_modules.end())
	{
		++found->second.hits;
		return;
	}
	// The key is the full path, so modules with equal file names in different folders stay apart;
	// just the file name is displayed.
	const size_t slash = key.find_last_of(L'/');
	m_modules.emplace(key, ProfilerModule{slash == wxString::npos ? key : key.substr(slash + 1), 1});
}

void ProfilerSampler::CountOutside(uptr address)
{
	Dl_info info{};
	if (dladdr(reinterpret_cast<const void*>(address), &info) && info.dli_fname && *info.dli_fname)
		CountModule(wxString::FromUTF8(info.dli_fname));
	else
		CountModule(wxString());
}

void ProfilerSampler::Sample(uptr pc, const uptr* secondPc)
{
	// Tested before counting, so a report covers ReportInterval + 1 samples.
	if (m_sampleCount > ReportInterval)
	{
		Report();
		m_sampleCount = 0;
	}
	++m_sampleCount;
	if (!ProfilerLookup(pc))
		CountOutside(pc);
	// The second thread only tells how much of its time runs recompiled code.
	if (secondPc)
		ProfilerLookup(*secondPc);
}

wxString ProfilerSampler::Report()
{
	const wchar_t* const hidden = HiddenMarker();
	wxString ranges;
	u32 total = 0;
	{
		std::lock_guard<std::mutex> guard(ProfilerLock());
		for (ProfilerRange& r : ProfilerRanges())
		{
			const wxString line = ShareLine(r.name, r.hits, m_sampleCount);
			if (!line.Contains(hidden))
				ranges += line;
			// Hidden ranges still count towards the total. Hits of both threads are divided by one
			// sample count, so the total can pass 100%.
			total += r.hits;
			r.hits = 0;
		}
	}
	ranges += ShareLine(L"Recs Total", total, m_sampleCount);

	std::vector<const ProfilerModule*> modules;
	for (const auto& [path, module] : m_modules)
		modules.push_back(&module);
	std::stable_sort(modules.begin(), modules.end(),
					 [](const ProfilerModule* a, const ProfilerModule* b) { return a->hits > b->hits; });
	wxString moduleText;
	for (const ProfilerModule* m : modules)
		moduleText += ShareLine(m->name, m->hits, m_sampleCount);

	// The writer ends the line itself, so the text's last line end is left to it.
	const wxString text = L"Sampling Profiler Results:\n" + ranges + L"\n" + moduleText;
	Console.WriteText(text);
	if (Console.SetTitle)
		Console.SetTitle(ranges);
	// The modules vector points into this map, so it may be cleared only once the text is built.
	m_modules.clear();
	return text + L"\n";
}

// ------------------------------------------------------------------------------------------------
//  Reading another thread's instruction pointer
// ------------------------------------------------------------------------------------------------
namespace
{
std::mutex sampleLock;
sem_t sampleAnswer;
volatile uptr sampledPc;

void OnSampleSignal(int, siginfo_t*, void* context)
{
	const ucontext_t* uc = static_cast<const ucontext_t*>(context);
#if defined(__i386__)
	sampledPc = static_cast<uptr>(uc->uc_mcontext.gregs[REG_EIP]);
#else
	sampledPc = static_cast<uptr>(uc->uc_mcontext.gregs[REG_RIP]);
#endif
	// sem_post may be called from a signal handler; a mutex or condition variable may not.
	sem_post(&sampleAnswer);
}
} // namespace

bool ProfilerReadThreadPc(pthread_t thread, uptr& pc)
{
	static std::once_flag installed;
	std::call_once(installed,
				   []
				   {
					   sem_init(&sampleAnswer, 0, 0);
					   struct sigaction action = {};
					   action.sa_sigaction = OnSampleSignal;
					   action.sa_flags = SA_SIGINFO | SA_RESTART;
					   sigemptyset(&action.sa_mask);
					   sigaction(SIGPROF, &action, nullptr);
				   });

	// There is one semaphore and one sampledPc, so only one request may be under way.
	std::lock_guard<std::mutex> guard(sampleLock);
	while (sem_trywait(&sampleAnswer) == 0)
	{
		// the late answer of an earlier request that timed out
	}
	if (pthread_kill(thread, SIGPROF) != 0)
		return false;
	// The answer comes when the thread next runs; on a loaded host that can take a while.
	timespec deadline;
	// sem_timedwait expects an absolute time on CLOCK_REALTIME. Because the deadline is absolute,
	// retries after EINTR do not extend the one-second wait.
	clock_gettime(CLOCK_REALTIME, &deadline);
	++deadline.tv_sec;
	while (sem_timedwait(&sampleAnswer, &deadline) != 0)
		if (errno != EINTR)
			return false;
	pc = sampledPc;
	return true;
}

int profilerThread()
{
	ProfilerSampler sampler;
	sampler.Reset();
	if (!profilerRunning)
		return -1;
	while (profilerRunning)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		// A thread that cannot be read counts as time outside every module.
		uptr pc = 0, second = 0;
		// When the read fails, pc stays 0 and the sample still counts, which keeps the percentages
		// relative to elapsed samples.
		if (profiledThread.set)
			ProfilerReadThreadPc(profiledThread.handle, pc);
		const bool haveSecond = secondProfiledThread.set && ProfilerReadThreadPc(secondProfiledThread.handle, second);
		sampler.Sample(pc, haveSecond ? &second : nullptr);
	}
	return -1;
}

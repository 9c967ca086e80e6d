/*
 * Turns running totals of thread processor time into percentages and formats them for the GS
 * window's title. The meter reads its clocks through replaceable functions into a ring of samples;
 * an update overwrites the oldest sample, then compares the new one with the oldest that remains.
 * CpuUsageTitleText runs that update itself, so the rate at which titles are built sets the span
 * measured.
 */
#include "gui/CpuUsage.h"

#include "GS/MtgsThread.h"
#include "System/SysCoreThread.h"
#include "Utilities/HostSystem.h"
#include "Utilities/Threading.h"
#include "VU/MtvuThread.h"

CpuUsageSources CpuUsageSources::Host()
{
	CpuUsageSources s;
	s.EEcoreTime = [] { return GetCoreThread().GetCpuTime(); };
	s.GsTime = [] { return mtgsThread.GetCpuTime(); };
	s.VuTime = [] { return vu1Thread.GetCpuTime(); };
	// This reads the clock of whichever thread takes the sample, so the meter has to be updated on
	// the GUI thread.
	s.GuiTime = [] { return Threading::GetThreadCpuTime(); };
	s.Counter = [] { return GetCpuTicks(); };
	s.CounterFrequency = GetTickFrequency();
	return s;
}

CpuUsageMeter::CpuUsageMeter(CpuUsageSources sources) : m_sources(std::move(sources))
{
	Reset();
}

CpuUsageSample CpuUsageMeter::CaptureSample() const
{
	CpuUsageSample s;
	s.EEcoreTime = m_sources.EEcoreTime();
	s.GsTime = m_sources.GsTime();
	s.VuTime = m_sources.VuTime();
	s.GuiTime = m_sources.GuiTime();
	s.Timestamp = m_sources.Counter();
	return s;
}

void CpuUsageMeter::Reset()
{
	// The write index and the percentages keep their values: with every slot fresh any slot can
	// come next, and the old figures show until the next update.
	for (CpuUsageSample& sample : m_samples)
		sample = CaptureSample();
}

u64 CpuUsageMeter::ElapsedTicks(u64 counterDelta, u64 frequency)
{
	// delta * 10^7 / frequency in two parts: the whole seconds, then the rest of one second (below frequency, so its
	// product stays far inside 64 bits for any counter of up to a few GHz).
	constexpr u64 TicksPerSecond = 10000000;
	if (frequency == 0)
		return 0;
	// For example, 7,500,000 counts at 3,000,000 per second give 20,000,000 for two whole seconds
	// plus 5,000,000 for the rest.
	return counterDelta / frequency * TicksPerSecond + counterDelta % frequency * TicksPerSecond / frequency;
}

void CpuUsageMeter::UpdateStats()
{
	m_samples[m_writeIndex] = CaptureSample();
	const CpuUsageSample& now = m_samples[m_writeIndex];
	// After slot 3 the index wraps to 0, which then holds the oldest sample and is overwritten
	// next.
	m_writeIndex = (m_writeIndex + 1) % SampleCount;
	const CpuUsageSample& then = m_samples[m_writeIndex];

	const u64 elapsed = ElapsedTicks(now.Timestamp - then.Timestamp, m_sources.CounterFrequency);
	// Two samples in the same counter tick tell nothing new: the last figures stay.
	if (elapsed == 0)
		return;
	// Multiplying first keeps the fraction: 2,500,000 units within 10,000,000 elapsed give 25,
	// where dividing first would give 0.
	m_eePercent = static_cast<u32>((now.EEcoreTime - then.EEcoreTime) * 100 / elapsed);
	m_gsPercent = static_cast<u32>((now.GsTime - then.GsTime) * 100 / elapsed);
	m_vuPercent = static_cast<u32>((now.VuTime - then.VuTime) * 100 / elapsed);
	m_guiPercent = static_cast<u32>((now.GuiTime - then.GuiTime) * 100 / elapsed);
}

wxString CpuUsageTitleText(CpuUsageMeter* meter, bool vuThreadInUse)
{
	if (!meter || !meter->IsImplemented())
		return wxString();
	meter->UpdateStats();
	if (vuThreadInUse)
		return wxString::Format(L" | EE: %3d%% | GS: %3d%% | VU: %3d%% | UI: %3d%%", meter->GetEEcorePercent(),
								meter->GetGsPercent(), meter->GetVUPercent(), meter->GetGuiPercent());
	return wxString::Format(L" | EE: %3d%% | GS: %3d%% | UI: %3d%%", meter->GetEEcorePercent(), meter->GetGsPercent(),
							meter->GetGuiPercent());
}

wxString GsWindowTitleText(const GsTitleFields& f)
{
	static const wxChar* const limiterNames[] = {L"Normal", L"Turbo", L"Slomo"};
	const wxChar* limiter = L"None";
	// The range test guards the table index, so mode 3 or -1 shows Normal.
	if (f.limiterEnabled)
		limiter = f.limiterMode >= 0 && f.limiterMode < 3 ? limiterNames[f.limiterMode] : L"Normal";
	return wxString::Format(L"%ls | %ls (%ls) | Limiter: %ls | fps: %6.02f%ls | State %d", f.gsText.wc_str(),
							(f.smode2 & 1) ? L"Interlaced" : L"Progressive", (f.smode2 & 2) ? L"frame" : L"field",
							limiter, f.framerate, f.cpuText.wc_str(), f.slot);
}

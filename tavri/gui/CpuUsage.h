#pragma once

// How much processor time the host's main threads use: the EE core thread, the GS worker, the VU1 worker and the
// GUI thread, each as a percentage of one processor, measured over the last three samples (about a second at the
// GS window's title rate).

#include <functional>

#include <wx/string.h>

#include "Utilities/Types.h"

// Thread times in 100-ns units and the performance counter's value when they were read.
struct CpuUsageSample
{
	u64 EEcoreTime = 0;
	u64 GsTime = 0;
	u64 VuTime = 0;
	u64 GuiTime = 0;
	u64 Timestamp = 0;
};

// Where samples come from. The program reads the threads' CPU clocks and the performance counter; tests give their
// own clock and times.
struct CpuUsageSources
{
	std::function<u64()> EEcoreTime, GsTime, VuTime, GuiTime, Counter;
	u64 CounterFrequency = 1;

	// The machine's threads (0 for one that does not run), the calling thread, the performance counter.
	static CpuUsageSources Host();
};

class CpuUsageMeter
{
public:
	explicit CpuUsageMeter(CpuUsageSources sources = CpuUsageSources::Host());
	virtual ~CpuUsageMeter() = default;

	virtual bool IsImplemented() const { return true; }
	// A new sample, compared with the one taken three samples before.
	virtual void UpdateStats();
	virtual int GetEEcorePercent() const { return static_cast<int>(m_eePercent); }
	virtual int GetGsPercent() const { return static_cast<int>(m_gsPercent); }
	virtual int GetVUPercent() const { return static_cast<int>(m_vuPercent); }
	virtual int GetGuiPercent() const { return static_cast<int>(m_guiPercent); }

	// Fills every slot with a fresh sample, so that the next figures start from now (after a pause, say).
	void Reset();

	// Time between two counter values in 100-ns units, without overflow for any span of the 64-bit counter.
	static u64 ElapsedTicks(u64 counterDelta, u64 frequency);

protected:
	CpuUsageSample CaptureSample() const;

	static constexpr int SampleCount = 4;
	CpuUsageSources m_sources;
	CpuUsageSample m_samples[SampleCount];
	u32 m_writeIndex = 0;
	u32 m_eePercent = 0, m_gsPercent = 0, m_vuPercent = 0, m_guiPercent = 0;
};

// ---------------------------------------------------------------------------------------------------------------------
// The GS window's status title
// ---------------------------------------------------------------------------------------------------------------------
// " | EE: ..% | GS: ..% | UI: ..%", with the VU1 worker's share too when it is in use; empty without a meter. The
// meter takes a new sample first.
wxString CpuUsageTitleText(CpuUsageMeter* meter, bool vuThreadInUse);

struct GsTitleFields
{
	wxString gsText; // what the GS plug-in says of itself
	u32 smode2 = 0;  // bit 0 interlaced, bit 1 frame (else field) mode
	bool limiterEnabled = true;
	s32 limiterMode = 0; // normal, turbo, slow motion
	double framerate = 0;
	wxString cpuText;
	int slot = 0; // the current savestate slot
};
wxString GsWindowTitleText(const GsTitleFields& fields);

#pragma once

// The application's work at every emulated vertical blank, done on the GUI thread: the frame-rate measurement,
// the managed vsync switch of the GS plug-in, and the pad plug-in's updates and key events, which reach the GS
// window or the global key bindings.

#include "Utilities/Types.h"

// Frames per second over a ring of 64 vsync time stamps of the performance counter.
class FramerateCounter
{
public:
	using Clock = u64 (*)();

	// A null clock is the performance counter (with its frequency); tests give their own.
	explicit FramerateCounter(Clock clock = nullptr, u64 frequency = 0);

	void Reset();
	void Tick();
	// 0 until 32 ticks have been counted since the reset; then the average over the ticks in the ring. The tick
	// count of a frame is kept in 64 bits, and a span of no ticks reports 0.
	double GetFramerate() const;

private:
	Clock m_clock;
	u64 m_frequency;
	u64 m_samples[64] = {};
	int m_index = 0;
	int m_warmup = 64;
};

// The managed vsync switch: off while the game runs slowly, on again once it keeps pace. The state lives for
// the whole process (a restart of the core thread does not reset it).
struct ManagedVsyncState
{
	bool vsyncOn = true;
	int slowCount = 0;
	int fastCount = 0;
};
extern ManagedVsyncState ManagedVsync;

// One vsync's decision: rate is the measured frame rate, pal the GS region. Calls setVsync(0/1) as needed.
void UpdateManagedVsync(ManagedVsyncState& state, double rate, bool pal, bool limiterOff, void (*setVsync)(int));

// The toolkit key of a Windows virtual-key number as the pad plug-ins send them; 0 for letters, digits and
// every key without a special meaning.
int VirtualKeyToWxKey(u32 vk);

// The program's accelerator code of a key: the key code in the low 16 bits; Control 2, Alt 4, Shift 8 in the
// high 16 bits (not the toolkit's modifier numbers).
u32 AcceleratorCode(int keyCode, bool control, bool alt, bool shift);

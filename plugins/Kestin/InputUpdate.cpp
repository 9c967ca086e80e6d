/*
 * UpdatePads decides whether a caller needs a fresh reading, and FullUpdate makes it under
 * s_inputLock. A full update starts each pad's sum from its locked values, reads the devices, adds
 * the bound controls, sends the motor values, then shapes the sums and stores them in g_pads. The
 * stored sum is also the previous reading that the guitar remapping compares with, so it is
 * replaced last. Each full update leaves its callers a credit in a countdown, which lets their
 * next call return without reading again.
 */
#include "InputUpdate.h"

#include "DeviceList.h"
#include "Kestin.h"
#include "PadState.h"
#include "Settings.h"
#include "WindowHooks.h"
#include "X11Connection.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace Kestin
{
ClockFn g_clock = MonotonicMilliseconds;
int32_t g_updateCounter = 0;

namespace
{
std::mutex s_inputLock;
uint32_t s_lastUpdate = 0;
// Kept apart from s_lastUpdate because 0 is a valid clock value; while this is false the 15 ms
// limit does not apply.
bool s_updatedOnce = false;
int8_t s_countdown[6]; // per caller code 2 to 5; codes 0 and 1 use the pad's own

// What one binding adds to the working sum: a press of `amount` on the command's PS2 control.
void AddToSum(ButtonSum& sum, int32_t command, int32_t amount)
{
	int32_t* v = sum.value;
	if (command >= Cmd_Select && command <= Cmd_Select + 3)
		v[ButtonSum::Select + (command - Cmd_Select)] += amount;
	else if (command >= Cmd_L2 && command <= Cmd_Square)
		v[ButtonSum::L2 + (command - Cmd_L2)] += amount;
	else if (command >= Cmd_Up && command <= Cmd_Left)
	{
		static constexpr int axis[4] = {ButtonSum::PadY, ButtonSum::PadX, ButtonSum::PadY, ButtonSum::PadX};
		// Opposite directions share one signed axis, so up and down pressed equally hard cancel to
		// 0.
		v[axis[command - Cmd_Up]] += (command == Cmd_Up || command == Cmd_Left) ? -amount : amount;
	}
	else if (command >= Cmd_LStickUp && command < Cmd_Analog)
	{
		const bool left = command < Cmd_RStickUp;
		// The offset counts from the left stick's first command for both sticks, so the right
		// stick's commands must follow the left's four: offset 6 gives 2, down.
		const int direction = (command - Cmd_LStickUp) % 4; // up, right, down, left
		const int x = left ? ButtonSum::LeftX : ButtonSum::RightX, y = left ? ButtonSum::LeftY : ButtonSum::RightY;
		v[direction % 2 ? x : y] += (direction == 0 || direction == 3) ? -amount : amount;
	}
	// Other commands (41 and up, the ignore key) add nothing.
}

bool IsEdgeCommand(int32_t command)
{
	// These commands act once when their control is pressed and add nothing to the sum.
	return (command >= 0 && command <= 15) || command == Cmd_Analog;
}

void ScalePair(int32_t& x, int32_t& y)
{
	// Both axes shrink by the same factor, which keeps the direction: 300 and -400 become 191 and
	// -255. The limit is on the larger axis, not the length, so 255 and 255 stay as they are. The
	// 64-bit absolute value also holds for the lowest int32_t.
	const int64_t m = std::max(std::llabs(x), std::llabs(y));
	if (m > 255)
	{
		x = static_cast<int32_t>(int64_t{x} * 255 / m);
		y = static_cast<int32_t>(int64_t{y} * 255 / m);
	}
}

// The guitar's frets as the game expects them with the Guitar Hero 2 setting: a fret can be released without
// strumming but pressed only with a strum, and a held fret strikes again on a new strum.
void RemapGuitarHero2(ButtonSum& sum, const ButtonSum& previous)
{
	int32_t* v = sum.value;
	// The copy is needed because controls are overwritten before they are read: Triangle takes
	// Circle's value, and R1 then needs the old Triangle.
	const ButtonSum before = sum;
	const int32_t* b = before.value;
	v[ButtonSum::L2] = b[ButtonSum::R2];
	v[ButtonSum::R2] = b[ButtonSum::Cross];
	v[ButtonSum::L1] = b[ButtonSum::Circle];
	v[ButtonSum::Triangle] = b[ButtonSum::Circle];
	v[ButtonSum::R1] = b[ButtonSum::Triangle];
	v[ButtonSum::Cross] = b[ButtonSum::Square];
	v[ButtonSum::Circle] = 0;
	v[ButtonSum::Square] = 0;
	static constexpr int frets[5] = {ButtonSum::L2, ButtonSum::R2, ButtonSum::L1, ButtonSum::R1, ButtonSum::Cross};
	const int32_t strum = std::abs(v[ButtonSum::PadY]);
	const int32_t previousStrum = std::abs(previous.value[ButtonSum::PadY]);
	for (int fret : frets)
	{
		// Without a strum a fret can fall but not rise: 255 now against 0 before stays 0. In the
		// first update of a strum a fret that was already down is forced to 0, so that the next
		// update shows it as a new press.
		if (strum <= 48)
			v[fret] = std::min(v[fret], previous.value[fret]);
		else if (previousStrum <= 48 && previous.value[fret] != 0)
			v[fret] = 0;
	}
}

void ApplyLocks(PadState& pad, const ButtonSum& sum, uint8_t request)
{
	// With lockState 6 both bits of 6 are flipped, which releases everything. Otherwise only the
	// bits not yet set are flipped: lockState 2 gives 2 ^ 6 = 4, so the half already locked stays
	// locked.
	if (request & Lock_Input)
		request = pad.lockState == 6 ? request ^ 6 : request ^ pad.lockState ^ 6;
	if (request & Lock_Direction)
	{
		// Locking copies the current values and releasing zeroes them. The sum itself is not
		// touched, so a release shows from the next full update, which starts from lockedSum.
		for (int i = ButtonSum::PadX; i < ButtonSum::Count; ++i)
			pad.lockedSum.value[i] = (pad.lockState & Lock_Direction) ? 0 : sum.value[i];
		pad.lockState ^= Lock_Direction;
	}
	if (request & Lock_Buttons)
	{
		for (int i = 0; i < ButtonSum::ButtonCount; ++i)
			pad.lockedSum.value[i] = (pad.lockState & Lock_Buttons) ? 0 : sum.value[i];
		pad.lockState ^= Lock_Buttons;
	}
	// A lock taken with nothing pressed would hold nothing and still need another press to undo,
	// so it is dropped.
	if (std::all_of(std::begin(pad.lockedSum.value), std::end(pad.lockedSum.value), [](int32_t v) { return v == 0; }))
		pad.lockState = 0;
}

void FullUpdate()
{
	s_lastUpdate = g_clock();
	s_updatedOnce = true;
	ButtonSum sums[PortCount][SlotCount];
	uint8_t lockRequests[PortCount][SlotCount] = {};
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
			sums[port][slot] = g_pads[port][slot].lockedSum;
	ReadAllDevices({0, g_topWindow, &WindowHooks::ListA()});
	if (g_settings.disableScreenSaver)
		X11::Trapped([](Display* display) { XResetScreenSaver(display); });
	++g_updateCounter;
	bool focusChanged = false;

	for (auto& device : g_devices)
	{
		if (!device->active)
			continue;
		for (int port = 0; port < PortCount; ++port)
			for (int slot = 0; slot < SlotCount; ++slot)
			{
				PadState& pad = g_pads[port][slot];
				if (g_settings.padType[port][slot] == PadType_Unplugged || !pad.initialized)
					continue;
				for (const Binding& binding : device->bindings[port][slot])
				{
					// The binding rests while the counter shares a bit with its turbo mask: mask 2
					// gives two updates on and two off, and mask 0 never rests.
					if (binding.turbo & static_cast<uint8_t>(g_updateCounter))
						continue;
					const int32_t value = device->virtualValues[binding.controlIndex];
					if (IsEdgeCommand(binding.command))
					{
						// Only a rise from below 0x8000 to 0x8000 or more counts, so a control
						// held down does not toggle again.
						if (value < 0x8000 || device->oldVirtualValues[binding.controlIndex] >= 0x8000)
							continue;
						switch (binding.command)
						{
							case Cmd_Mouse:
								g_mouseCaptured = !g_mouseCaptured;
								focusChanged = true;
								break;
							case Cmd_LockButtons: lockRequests[port][slot] |= Lock_Buttons; break;
							case Cmd_LockDirection: lockRequests[port][slot] |= Lock_Direction; break;
							case Cmd_LockInput: lockRequests[port][slot] |= Lock_Input; break;
							case Cmd_Analog:
								// Every mode other than digital, pressure mode included, switches
								// to digital.
								if (!pad.modeLock)
									pad.mode = pad.mode == PadMode_Digital ? PadMode_Analog : PadMode_Digital;
								break;
							default: break;
						}
						continue;
					}
					// The dead zone applies to the raw value, before any inversion. The test for 0
					// matters with a negative sensitivity, which would turn 0 into 65536, a full
					// press.
					if (value < binding.deadZone || value == 0)
						continue;
					int64_t s = binding.sensitivity;
					int64_t v = value;
					if (s < 0)
					{
						s = -s;
						v = 65536 - v;
					}
					if (v < 0)
						continue;
					// A hand-edited file may hold any sensitivity and a relative axis any move: beyond 256.0 (and far
					// beyond what any sum keeps) both are cut, so that the product stays in 64 bits.
					s = std::min<int64_t>(s, int64_t{1} << 24);
					v = std::min<int64_t>(v, int64_t{1} << 24);
					// Sensitivity and value are both fixed point with 65536 as 1.0, and each
					// 0x8000 rounds to nearest. Sensitivity 65536 with value 32768 gives 8355840
					// after the first division and 128 after the second.
					const int64_t amount = ((s * v * 255 + 0x8000) / 65536 + 0x8000) / 65536;
					AddToSum(sums[port][slot], binding.command, static_cast<int32_t>(std::min<int64_t>(amount, 65535)));
				}
			}
	}
	PostReadAllDevices();
	// After the loop over the devices: a focus update may rebuild the list.
	if (focusChanged)
		UpdateDeviceFocus(false);

	// Motor changes go to every device that can play effects; a value that falls to 0 is sent once.
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			PadState& pad = g_pads[port][slot];
			for (uint8_t motor = 0; motor < 2; ++motor)
			{
				const uint8_t value = motor == 0 ? pad.largeMotor : pad.smallMotor;
				uint8_t& lastSent = motor == 0 ? pad.largeMotorLastSent : pad.smallMotorLastSent;
				// A motor that is running is sent again in every full update, even when its value
				// has not changed.
				if (!value && !lastSent)
					continue;
				lastSent = value;
				for (auto& device : g_devices)
					if (device->enabled && !device->effectTypes.empty())
						device->SetEffect(port, slot, motor, value);
			}
		}

	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
		{
			PadState& pad = g_pads[port][slot];
			ButtonSum& sum = sums[port][slot];
			int32_t* v = sum.value;
			// Set before the skip below, so that polls of an unplugged or uninitialised slot reuse
			// this update too.
			pad.countdown = 1;
			if (g_settings.padType[port][slot] == PadType_Unplugged || !pad.initialized)
				continue;
			if (g_settings.padType[port][slot] == PadType_Guitar)
			{
				if (!g_settings.guitarHero2)
					v[ButtonSum::RightY] = -v[ButtonSum::RightY];
				else
					RemapGuitarHero2(sum, pad.sum);
			}
			if (pad.mode == PadMode_Digital)
			{
				// A stick pushed to 100 or more also works the direction pad. This comes before
				// the scaling, which brings a total such as 510 back to 255.
				for (int x : {ButtonSum::RightX, ButtonSum::LeftX})
					if (std::abs(v[x]) >= 100)
						v[ButtonSum::PadX] += v[x];
				for (int y : {ButtonSum::RightY, ButtonSum::LeftY})
					if (std::abs(v[y]) >= 100)
						v[ButtonSum::PadY] += v[y];
			}
			ScalePair(v[ButtonSum::PadX], v[ButtonSum::PadY]);
			ScalePair(v[ButtonSum::RightX], v[ButtonSum::RightY]);
			ScalePair(v[ButtonSum::LeftX], v[ButtonSum::LeftY]);
			// Several bindings may press one button, so 200 + 200 is cut to 255 here.
			for (int i = 0; i < ButtonSum::ButtonCount; ++i)
				v[i] = std::clamp(v[i], 0, 255);
			if (lockRequests[port][slot])
				ApplyLocks(pad, sum, lockRequests[port][slot]);
		}
	for (int port = 0; port < PortCount; ++port)
		for (int slot = 0; slot < SlotCount; ++slot)
			g_pads[port][slot].sum = sums[port][slot];
	// Update_Window gets no credit, so its calls always go on to the 15 ms check.
	s_countdown[Update_KeyEvents] = s_countdown[Update_Pad0] = s_countdown[Update_Pad1] = 1;
}
} // namespace

uint32_t MonotonicMilliseconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
								 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

void ResetUpdateThrottle()
{
	s_updatedOnce = false;
}

// Devices are not tied to a thread here, so the full update runs on whichever thread asks, under the input lock.
void UpdatePads(int code, int slot)
{
	int8_t* countdown = nullptr;
	// These two codes double as the port index, and only they use the slot.
	if (code == Update_Port0 || code == Update_Port1)
	{
		if (slot < 0 || slot >= SlotCount)
			return;
		countdown = &g_pads[code][slot].countdown;
	}
	else if (code >= Update_KeyEvents && code <= Update_Window)
		countdown = &s_countdown[code];
	else
		return;
	// A credit is spent before the lock is taken, so a caller that reuses a reading never waits
	// for an update in progress.
	if (*countdown > 0)
	{
		--*countdown;
		return;
	}
	std::lock_guard<std::mutex> guard(s_inputLock);
	// Window events are pumped even when the 15 ms check then stops the update.
	if (g_openCount > 0)
		WindowHooks::Pump();
	// The unsigned difference stays right when the clock wraps: 4 after 4294967290 is 10 ms, still
	// too soon.
	if (g_openCount <= 0 || (s_updatedOnce && static_cast<uint32_t>(g_clock() - s_lastUpdate) < 15))
		return;
	FullUpdate();
	// The caller that made the update uses up its own credit; otherwise its next call would be
	// skipped as well.
	if (*countdown > 0)
		--*countdown;
}
} // namespace Kestin

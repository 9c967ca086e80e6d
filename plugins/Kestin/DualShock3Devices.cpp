// DualShock 3 pads over hidraw: reports are read without waiting at every update, output reports carry the
// motors and are written again at least every 3000 ms (the pad stops its motors otherwise), and a pad silent for
// 2000 ms is woken.

#include "DualShock3Devices.h"

#include "InputUpdate.h"

#include <wx/string.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Kestin
{
// Finds pads by opening each hidraw node just long enough to identify it, then makes one device
// per pad that opens its node again when activated. Update is the only place that touches the pad
// while it runs: it drains the input reports into the physical values, then sends at most one
// output report. SetEffect and TestEffect only change the two motor sums and ask for a write,
// which Update carries out. All access to nodes starts from g_hidraw, so replacing that object
// replaces the hardware.
std::unique_ptr<HidrawAccess> g_hidraw = std::make_unique<HidrawAccess>();

std::vector<std::string> HidrawAccess::Nodes()
{
	return NumberedNodes("/dev", "hidraw");
}

int HidrawAccess::Open(const std::string& node)
{
	// Update reads until EAGAIN, so without O_NONBLOCK it would hang once the waiting reports were
	// used up.
	return open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

bool HidrawAccess::Identify(int fd, uint16_t* vendor, uint16_t* product)
{
	hidraw_devinfo info = {};
	if (ioctl(fd, HIDIOCGRAWINFO, &info) < 0)
		return false;
	*vendor = static_cast<uint16_t>(info.vendor);
	*product = static_cast<uint16_t>(info.product);
	return true;
}

bool HidrawAccess::Wake(int fd)
{
	// The first byte names the feature report to fetch; the answer overwrites the buffer and is
	// not used.
	uint8_t feature[18] = {0xF2};
	return ioctl(fd, HIDIOCGFEATURE(sizeof(feature)), feature) >= 0;
}

namespace
{
constexpr uint16_t SonyVendor = 0x054C, Ds3Product = 0x0268;
constexpr uint32_t RewriteMs = 3000, SilentMs = 2000, WakeEveryMs = 1000;

// The position here is the control's id and also its place in physicalValues, which Decode fills
// by number, so a new order must be made in both.
const wchar_t* const ControlNames[] = {
	L"Square",
	L"Cross",
	L"Circle",
	L"Triangle",
	L"R1",
	L"L1",
	L"R2",
	L"L2",
	L"R3",
	L"L3",
	L"Left",
	L"Down",
	L"Right",
	L"Up",
	L"Start",
	L"Select",
	L"L-Stick X",
	L"L-Stick Y",
	L"R-Stick X",
	L"R-Stick Y",
	L"Left/Right Tilt",
	L"Forward/Back Tilt",
	L"???",
};

class DualShock3 : public Device
{
public:
	DualShock3(int index, const std::string& node, const std::wstring& name)
		: Device(Api_DualShock3, Device_Other, name, wxString::FromUTF8(node.c_str()).ToStdWstring(), L"DualShock 3"),
		  m_index(index), m_node(node)
	{
		// Ids 8, 9, 14 and 15 (R3, L3, Start, Select) have just a bit in the report, so they are
		// plain buttons; from 16 on come the axes, and the rest report pressure.
		for (uint16_t id = 0; id < 23; ++id)
		{
			uint32_t controlType = Control_PressureButton;
			if (id == 8 || id == 9 || id == 14 || id == 15)
				controlType = Control_PushButton;
			else if (id >= 16)
				controlType = Control_AbsoluteAxis;
			AddPhysicalControl(controlType, id, 0, ControlNames[id]);
		}
		AddFFAxis(L"Big Motor", 0);
		AddFFAxis(L"Small Motor", 1);
		AddEffectType(L"Constant Effect", L"Constant", Effect_Constant);
	}
	~DualShock3() override
	{
		if (active)
			DualShock3::Deactivate();
	}

	bool Activate(const ActivationInfo& info) override
	{
		if (active)
			Deactivate();
		// Both timers start at activation, so a pad gets its full 2000 ms before it counts as
		// silent.
		m_lastRead = m_lastWrite = g_clock();
		m_fd = g_hidraw->Open(m_node);
		if (m_fd < 0)
			return false;
		AllocateValues();
		activeInfo = info;
		active = true;
		return true;
	}

	void Deactivate() override
	{
		if (m_fd >= 0)
			close(m_fd);
		m_fd = -1;
		std::memset(m_motors, 0, sizeof(m_motors));
		m_big = m_small = 0;
		// Pending requests and the report count belong to the closed descriptor; the next
		// activation starts with neither.
		m_requests = 0;
		m_inFlight = false;
		m_counter = 0;
		Device::Deactivate();
	}

	// Returns false when the pad can no longer be read or written. Reading comes before writing,
	// so the values are fresh even if the write fails.
	bool Update() override
	{
		if (!active || m_fd < 0)
			return false;
		const uint32_t now = g_clock();
		// Unsigned subtraction keeps the elapsed time right when the clock wraps past 32 bits.
		if (now - m_lastWrite > RewriteMs)
			Request();
		// One byte more than a report, so that a longer one shows by its size and is skipped
		// instead of passing as a cut-off 49 bytes.
		uint8_t report[Ds3ReportSize + 1];
		bool gotReport = false;
		for (;;)
		{
			const ssize_t got = read(m_fd, report, sizeof(report));
			if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
				break;
			if (got <= 0)
				return false; // the pad is gone
			if (static_cast<size_t>(got) != Ds3ReportSize || report[0] != 1)
				continue;
			m_lastRead = now;
			gotReport = true;
			Decode(report);
		}
		// The report written at the last update is out: while a motor runs, the next one follows.
		if (m_inFlight)
		{
			m_inFlight = false;
			if (m_requests == 0 && (m_big || m_small))
				Request();
		}
		// A request made while the pad is busy stays counted and is tried again at the next
		// update.
		if (m_requests && !Write(now))
			return false;
		if (!gotReport && now - m_lastRead > SilentMs)
		{
			// The silence test holds at every update until a report comes; this limits the wake
			// calls to one per 1000 ms.
			if (now - m_lastWake >= WakeEveryMs)
			{
				m_lastWake = now;
				g_hidraw->Wake(m_fd);
			}
			// This comes after the write above, so the report goes out at the next update.
			Request();
		}
		return true;
	}

	void SetEffect(int port, int slot, uint8_t motor, uint8_t force) override
	{
		if (port < 0 || port >= PortCount || slot < 0 || slot >= SlotCount || motor > 1)
			return;
		// The force is kept per port, slot and motor, and the sums are made anew from all of them,
		// so one pad's change does not wipe out another's.
		m_motors[port][slot][motor] = force;
		int64_t big, small;
		SumMotorForces(*this, m_motors, &big, &small);
		m_big = static_cast<int32_t>(std::clamp<int64_t>(big, INT32_MIN, INT32_MAX));
		m_small = static_cast<int32_t>(std::clamp<int64_t>(small, INT32_MIN, INT32_MAX));
		Request();
	}

	void TestEffect(ForceFeedbackBinding& binding, uint8_t) override
	{
		// As if it were the only binding, its motor at full force.
		m_big = static_cast<int32_t>(AxisForce(*this, binding, 0));
		// m_motors is left alone, so the next SetEffect replaces the tested strengths with the
		// real sums.
		m_small = static_cast<int32_t>(AxisForce(*this, binding, 1));
		Request();
	}

private:
	// At most two reports wait, so frequent changes cannot build up a queue; a report is made from
	// the latest sums when it is written.
	void Request() { m_requests = std::min(m_requests + 1, 2); }

	// True means that nothing failed, not that a report went out.
	bool Write(uint32_t now)
	{
		if (m_inFlight)
			return true;
		uint8_t report[Ds3ReportSize];
		MakeDs3OutputReport(report, m_big, m_small, m_counter);
		if (m_index > 3)
			report[10] = 0; // no LED for the fifth pad and later
		const ssize_t written = write(m_fd, report, sizeof(report));
		if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
			return true; // the pad is busy; the request stays
		if (written != static_cast<ssize_t>(sizeof(report)))
			return false;
		// Moves on only after a full write, so a report that the pad was too busy to take keeps
		// its turn between the motors.
		++m_counter;
		--m_requests;
		m_inFlight = true;
		m_lastWrite = now;
		return true;
	}

	void Decode(const uint8_t* report)
	{
		// Stretches 0 to 255 so that full pressure is exactly 0x10000: 255 gives (255 + 1) * 256 =
		// 65536, while 127 gives 127 * 256 = 32512.
		auto pressure = [](uint8_t b) { return static_cast<uint32_t>((b + b / 128) * 256); };
		// Square, Cross, Circle, Triangle, R1, L1, R2, L2 in bytes 25 down to 18.
		for (int i = 0; i < 8; ++i)
			physicalValues[i] = pressure(report[25 - i]);
		// Left, Down, Right, Up in bytes 17 down to 14.
		for (int i = 0; i < 4; ++i)
			physicalValues[10 + i] = pressure(report[17 - i]);
		physicalValues[8] = (report[2] & 4) ? 0x10000 : 0;  // R3
		physicalValues[9] = (report[2] & 2) ? 0x10000 : 0;  // L3
		physicalValues[14] = (report[2] & 8) ? 0x10000 : 0; // Start
		physicalValues[15] = (report[2] & 1) ? 0x10000 : 0; // Select
		// Centres the stick bytes: 0 gives -65536, 128 gives 0 and 255 gives 65024.
		for (int i = 0; i < 4; ++i)
			physicalValues[16 + i] = static_cast<uint32_t>(report[6 + i] * 512 - 65536);
		physicalValues[20] = static_cast<uint32_t>(report[42] * 512);
		physicalValues[21] = static_cast<uint32_t>(report[44] * 512);
		physicalValues[22] = static_cast<uint32_t>(report[46] * 512);
	}

	int m_index;
	std::string m_node;
	int m_fd = -1;
	uint8_t m_motors[PortCount][SlotCount][2] = {};
	int32_t m_big = 0, m_small = 0;
	int m_requests = 0;
	bool m_inFlight = false;
	uint32_t m_counter = 0;
	uint32_t m_lastRead = 0, m_lastWrite = 0, m_lastWake = 0;
};
} // namespace

void MakeDs3OutputReport(uint8_t report[Ds3ReportSize], int32_t big, int32_t small, uint32_t counter)
{
	std::memset(report, 0, Ds3ReportSize);
	report[0] = 1;
	report[10] = 0x02; // the first LED
	report[26] = 0xFF;
	report[27] = 1;
	report[30] = 1;
	report[2] = 0x50;
	// The small motor is only on or off here; it turns on from half strength, 0x8000 in 16.16.
	report[3] = small > 0x7FFF ? 1 : 0;
	report[4] = 0x50;
	// A sum of 0x8000 gives 128; 0x10000 gives 256, held to 255. Negative sums give 0, and 64 bits
	// keep the product from overflowing.
	report[5] = static_cast<uint8_t>(std::clamp<int64_t>(int64_t{big} * 256 / 65536, 0, 255));
	// Odd counts drop the small motor and even counts the big one, but only if the other motor is
	// running. With the big motor alone, report[3] is 0, so every report carries it.
	if ((counter & 1) && report[5])
		report[2] = report[3] = 0;
	if (!(counter & 1) && report[3])
		report[4] = report[5] = 0;
}

bool DualShock3Available()
{
	for (const std::string& node : g_hidraw->Nodes())
	{
		const int fd = g_hidraw->Open(node);
		if (fd >= 0)
		{
			close(fd);
			return true;
		}
	}
	return false;
}

void EnumerateDualShock3s(DeviceVector& into)
{
	// Counts only the pads, not the other hidraw nodes, so the first pad is #1 with index 0. The
	// numbers follow the node order and shift when an earlier pad is gone at the next enumeration.
	int number = 0;
	for (const std::string& node : g_hidraw->Nodes())
	{
		const int fd = g_hidraw->Open(node);
		if (fd < 0)
			continue;
		uint16_t vendor = 0, product = 0;
		const bool pad = g_hidraw->Identify(fd, &vendor, &product) && vendor == SonyVendor && product == Ds3Product;
		close(fd);
		if (!pad)
			continue;
		++number;
		wchar_t name[32];
		std::swprintf(name, 32, L"DualShock 3 #%i", number);
		into.push_back(std::make_unique<DualShock3>(number - 1, node, name));
	}
}
} // namespace Kestin

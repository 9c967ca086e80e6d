#pragma once

// The DualShock 3 on USB through the kernel's hidraw nodes, api 5: every button's pressure, the sticks, the tilt
// sensors and both motors. The pad sends 49-byte input reports (report id 1 at byte 0) and takes 49-byte output
// reports; a pad that stops reporting is woken by reading its feature report 0xF2.

#include "DeviceList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Kestin
{
constexpr size_t Ds3ReportSize = 49;

// How the back-end reaches hidraw nodes; the tests put a fake here whose descriptors are socket pairs.
class HidrawAccess
{
public:
	virtual ~HidrawAccess() = default;
	virtual std::vector<std::string> Nodes();
	// A non-blocking descriptor for reading and writing reports, or -1.
	virtual int Open(const std::string& node);
	virtual bool Identify(int fd, uint16_t* vendor, uint16_t* product);
	// Asks the pad for its feature report 0xF2, which starts a pad that is not reporting.
	virtual bool Wake(int fd);
};
extern std::unique_ptr<HidrawAccess> g_hidraw;

void EnumerateDualShock3s(DeviceVector& into);

// Whether some hidraw node can be opened: without one the "DualShock 3" setting cannot act.
bool DualShock3Available();

// The output report for the two motor strengths (16.16 sums) and the count of reports written before: with both
// motors running, consecutive reports carry only one of them in turn.
void MakeDs3OutputReport(uint8_t report[Ds3ReportSize], int32_t big, int32_t small, uint32_t counter);
} // namespace Kestin

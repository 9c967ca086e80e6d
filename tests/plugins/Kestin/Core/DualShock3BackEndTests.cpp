// The DualShock 3 back-end on socket pairs standing for hidraw nodes: the test writes 49-byte input reports into
// its end and reads the output reports the back-end writes, with the fake clock.

#include "BackEndFakes.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace
{
using namespace Kestin;
using KestinTest::FakeClock;
using KestinTest::FakeHidraw;
using Report = std::array<uint8_t, Ds3ReportSize>;

// Puts a fake hidraw layer and a fake clock in place of the real ones and owns the devices found.
// A test activates the pad, sends input reports, calls Update and then compares the decoded values
// or the reports written back.
class KestinDualShock3 : public testing::Test
{
protected:
	void SetUp() override
	{
		g_clock = FakeClock::Read;
		auto fake = std::make_unique<FakeHidraw>();
		// Ownership passes to g_hidraw below, so this plain pointer is usable only until TearDown
		// replaces that object.
		m_hid = fake.get();
		m_hid->nodes["/dev/hidraw0"] = {0x046D, 0xC52B};
		m_hid->nodes["/dev/hidraw1"] = {0x054C, 0x0268};
		g_hidraw = std::move(fake);
	}
	void TearDown() override
	{
		// The devices go first, while the access object they were opened through still exists.
		m_devices.clear();
		g_hidraw = std::make_unique<HidrawAccess>();
	}

	// The pointer returned belongs to m_devices. ASSERT macros need a function returning void, so
	// failures are only recorded here and null tells the caller that no pad was found.
	Device* ActivatedPad()
	{
		EnumerateDualShock3s(m_devices);
		EXPECT_EQ(m_devices.size(), 1u);
		if (m_devices.empty())
			return nullptr;
		EXPECT_TRUE(m_devices[0]->Activate({}));
		return m_devices[0].get();
	}
	int PadEnd() const { return m_hid->testEnds.back(); }
	void Send(const Report& report) { ASSERT_EQ(write(PadEnd(), report.data(), report.size()), 49); }
	// Empties the socket, so a second call returns only what was written since the first. The loop
	// ends at the first read that gives no full report, so the test's end must not block when it
	// is empty.
	std::vector<Report> Written()
	{
		std::vector<Report> reports;
		Report report;
		while (read(PadEnd(), report.data(), report.size()) == 49)
			reports.push_back(report);
		return reports;
	}
	// Lays the given bytes over the ones that are the same in all expected reports. In the tests
	// below, bytes 2 and 3 go with the small motor and bytes 4 and 5 with the big one.
	static Report Output(std::vector<std::pair<int, uint8_t>> motorBytes)
	{
		Report report = {};
		report[0] = 1;
		report[10] = 0x02;
		report[26] = 0xFF;
		report[27] = 1;
		report[30] = 1;
		for (auto [at, value] : motorBytes)
			report[at] = value;
		return report;
	}

	FakeHidraw* m_hid = nullptr;
	DeviceVector m_devices;
};

TEST_F(KestinDualShock3, OnlySonysPadIsListedWithItsControls)
{
	EnumerateDualShock3s(m_devices);
	ASSERT_EQ(m_devices.size(), 1u);
	Device& pad = *m_devices[0];
	EXPECT_EQ(pad.displayName, L"DualShock 3 #1");
	EXPECT_EQ(pad.instanceId, L"/dev/hidraw1");
	EXPECT_EQ(pad.productId, L"DualShock 3");
	EXPECT_EQ(pad.api, Api_DualShock3);
	ASSERT_EQ(pad.physicalControls.size(), 23u);
	EXPECT_EQ(pad.GetPhysicalControlName(0), L"Square");
	EXPECT_EQ(pad.GetPhysicalControlName(22), L"???");
	// Ids 8, 9, 14 and 15 are R3, L3, Start and Select, which are only up or down. The other ids
	// below 16 carry pressure, and the sticks and tilts follow from 16 on.
	for (uint16_t id = 0; id < 23; ++id)
	{
		const uint32_t expected = (id == 8 || id == 9 || id == 14 || id == 15) ? Control_PushButton
								  : id < 16                                    ? Control_PressureButton
																			   : Control_AbsoluteAxis;
		EXPECT_EQ(pad.physicalControls[id].type, expected) << id;
	}
	EXPECT_EQ(pad.ffAxes.size(), 2u);
	EXPECT_EQ(pad.ffAxes[0].name, L"Big Motor");
	EXPECT_TRUE(DualShock3Available());
}

// A node that is present but cannot be opened counts the same as no node at all.
TEST_F(KestinDualShock3, WithoutAReadableNodeTheSettingCannotAct)
{
	for (auto& [name, node] : m_hid->nodes)
		node.openable = false;
	EXPECT_FALSE(DualShock3Available());
	m_hid->nodes.clear();
	EXPECT_FALSE(DualShock3Available());
	EnumerateDualShock3s(m_devices);
	EXPECT_TRUE(m_devices.empty());
}

TEST_F(KestinDualShock3, ReportsDecodeIntoEveryControl)
{
	struct Case
	{
		int byte;
		uint8_t value;
		uint16_t control;
		int32_t expected;
	};
	// Adding b / 128 lets a fully pressed button reach exactly 65536, as (255 + 1) × 256, while
	// 127 gets no addition and gives 32512. The sticks are centred on 128 and so stop at 65024 on
	// the high side. The tilts are not centred and can pass 65536: 255 × 512 = 130560.
	const Case cases[] = {
		{25, 255, 0, 65536},    // Square: (b + b / 128) × 256
		{24, 128, 1, 33024},    // Cross
		{23, 1, 2, 256},        // Circle
		{22, 127, 3, 32512},    // Triangle
		{21, 200, 4, 51456},    // R1
		{20, 255, 5, 65536},    // L1
		{19, 255, 6, 65536},    // R2
		{18, 255, 7, 65536},    // L2
		{17, 255, 10, 65536},   // Left
		{16, 255, 11, 65536},   // Down
		{15, 255, 12, 65536},   // Right
		{14, 255, 13, 65536},   // Up
		{2, 0x04, 8, 0x10000},  // R3
		{2, 0x02, 9, 0x10000},  // L3
		{2, 0x08, 14, 0x10000}, // Start
		{2, 0x01, 15, 0x10000}, // Select
		{2, 0xF0, 14, 0},       // the d-pad bits are not buttons here
		{6, 0, 16, -65536},     // L-Stick X: b × 512 - 65536
		{7, 255, 17, 65024},    // L-Stick Y
		{8, 128, 18, 0},        // R-Stick X
		{9, 64, 19, -32768},    // R-Stick Y
		{42, 3, 20, 1536},      // tilts: b × 512
		{44, 255, 21, 130560},  {46, 1, 22, 512},
	};
	Device* pad = ActivatedPad();
	ASSERT_NE(pad, nullptr);
	for (const Case& c : cases)
	{
		// Starting from zeros clears whatever the case before had pressed.
		Report report = {};
		report[0] = 1;
		report[c.byte] = c.value;
		Send(report);
		ASSERT_TRUE(pad->Update());
		EXPECT_EQ(static_cast<int32_t>(pad->physicalValues[c.control]), c.expected)
			<< "byte " << c.byte << " = " << int(c.value);
	}
}

TEST_F(KestinDualShock3, BothMotorsAlternateInConsecutiveReports)
{
	Device* pad = ActivatedPad();
	ForceFeedbackBinding* big = BindForceFeedback(pad, L"Constant", 0, 0, 0);
	// Filled in before the next bind, which adds to the same list and may move its entries.
	big->axisForces = {0x10000, 0};
	ForceFeedbackBinding* small = BindForceFeedback(pad, L"Constant", 0, 0, 1);
	small->axisForces = {0, 0x10000};
	Report input = {};
	input[0] = 1;

	pad->SetEffect(0, 0, 0, 255);
	Send(input);
	ASSERT_TRUE(pad->Update());
	EXPECT_EQ(Written(), std::vector<Report>{Output({{2, 0x50}, {4, 0x50}, {5, 255}})}) << "the big motor alone";

	pad->SetEffect(0, 0, 1, 255);
	std::vector<Report> reports;
	for (int update = 0; update < 4; ++update)
	{
		FakeClock::Tick();
		Send(input);
		ASSERT_TRUE(pad->Update());
		for (const Report& report : Written())
			reports.push_back(report);
	}
	// While both motors run, a report carries the bytes of one motor and leaves out the other's
	// 0x50. With the big motor alone, above, both 0x50 bytes were present.
	const Report smallOnly = Output({{2, 0x50}, {3, 1}}), bigOnly = Output({{4, 0x50}, {5, 255}});
	EXPECT_EQ(reports, (std::vector<Report>{bigOnly, smallOnly, bigOnly, smallOnly}))
		<< "one report an update while a motor runs, the two motors in turn";

	// With both forces at zero the final report has both 0x50 bytes and no force. The limit of two
	// leaves room for one more report before it.
	pad->SetEffect(0, 0, 0, 0);
	pad->SetEffect(0, 0, 1, 0);
	for (int update = 0; update < 3; ++update)
	{
		FakeClock::Tick();
		Send(input);
		ASSERT_TRUE(pad->Update());
	}
	reports = Written();
	ASSERT_FALSE(reports.empty());
	EXPECT_EQ(reports.back(), Output({{2, 0x50}, {4, 0x50}})) << "the motors stop";
	EXPECT_LE(reports.size(), 2u) << "then nothing more is written";
}

TEST_F(KestinDualShock3, AReportIsWrittenAgainAfter3000ms)
{
	Device* pad = ActivatedPad();
	Report input = {};
	input[0] = 1;
	// Input goes in at each step so that the pad does not count as silent. The limit is exclusive:
	// nothing is written 3000 ms after activation, and the idle report comes at 3001.
	for (uint32_t at : {1000u, 2000u, 3000u})
	{
		FakeClock::Now() += 1000;
		Send(input);
		ASSERT_TRUE(pad->Update());
		EXPECT_TRUE(Written().empty()) << at << " ms";
	}
	FakeClock::Now() += 1;
	Send(input);
	ASSERT_TRUE(pad->Update());
	EXPECT_EQ(Written(), std::vector<Report>{Output({{2, 0x50}, {4, 0x50}})}) << "3001 ms";
	EXPECT_TRUE(m_hid->wakes.empty()) << "a pad that reports is not woken";
}

TEST_F(KestinDualShock3, APadSilentFor2000msIsWokenAtMostOnceASecond)
{
	Device* pad = ActivatedPad();
	const uint32_t start = FakeClock::Now();
	// A wake needs more than 2000 ms of silence and at least 1000 ms since the last wake. So 2000
	// is too early, 2001 wakes, 2500 comes only 499 ms later, 3001 wakes again and 3500 does not.
	for (uint32_t after : {1000u, 2000u, 2001u, 2500u, 3001u, 3500u})
	{
		FakeClock::Now() = start + after;
		ASSERT_TRUE(pad->Update()) << "a silent pad stays active";
	}
	EXPECT_EQ(m_hid->wakes, (std::vector<uint32_t>{start + 2001, start + 3001}));
	EXPECT_FALSE(Written().empty()) << "a report is requested with the wake";

	Report input = {};
	input[0] = 1;
	Send(input);
	// 1999 ms have passed since the last wake, so another would be due. Update has to take in the
	// waiting report before it judges the silence.
	FakeClock::Now() = start + 5000;
	ASSERT_TRUE(pad->Update());
	FakeClock::Now() = start + 6500;
	ASSERT_TRUE(pad->Update());
	EXPECT_EQ(m_hid->wakes.size(), 2u) << "reporting again at 5000 ms: silent only 1500 ms";
}

TEST_F(KestinDualShock3, AGonePadFailsItsRead)
{
	Device* pad = ActivatedPad();
	close(m_hid->testEnds.back());
	// Keeps the closed descriptor from being used again through PadEnd.
	m_hid->testEnds.pop_back();
	EXPECT_FALSE(pad->Update());
}
} // namespace

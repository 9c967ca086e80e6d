#include "Utilities/ScanCodes.h"

#include <gtest/gtest.h>

namespace
{
TEST(ScanCodes, EvdevCodesBecomeDirectInputScanCodes)
{
	struct Case
	{
		uint32_t evdev, dik;
	};
	const Case cases[] = {
		{1, 1},      // Escape: codes 1 to 88 are the set-1 scan codes
		{30, 30},    // A
		{88, 88},    // F12
		{96, 0x9C},  // keypad Enter
		{97, 0x9D},  // right Ctrl
		{100, 0xB8}, // right Alt
		{103, 0xC8}, // Up
		{111, 0xD3}, // Delete
		{127, 0xDD}, // Applications
		{0, 0},      // no key
		{95, 0},     // keypad comma of some layouts: none
		{0x110, 0},  // a mouse button
	};
	for (const Case& c : cases)
		EXPECT_EQ(DikFromEvdev(c.evdev), c.dik) << c.evdev;
}

TEST(ScanCodes, ScanCodesAndEvdevCodesBecomeVirtualKeys)
{
	struct Case
	{
		uint32_t dik, vk;
	};
	const Case dik[] = {
		{0x01, 0x1B}, {0x02, 0x31}, {0x0A, 0x39}, {0x0B, 0x30}, {0x10, 'Q'},  {0x1E, 'A'},  {0x2C, 'Z'},  {0x32, 'M'},
		{0x2A, 0x10}, {0x36, 0x10}, {0x1D, 0x11}, {0x9D, 0x11}, {0x38, 0x12}, {0xB8, 0x12}, {0x3B, 0x70}, {0x44, 0x79},
		{0x57, 0x7A}, {0x58, 0x7B}, {0x64, 0x7C}, {0x47, 0x67}, {0x52, 0x60}, {0xC8, 0x26}, {0xD0, 0x28}, {0x9C, 0x0D},
		{0xB5, 0x6F}, {0xDB, 0x5B}, {0x00, 0},    {0x84, 0},    {0xFF, 0},
	};
	for (const Case& c : dik)
		EXPECT_EQ(VirtualKeyFromDik(c.dik), c.vk) << std::hex << c.dik;
	const Case evdev[] = {{42, 0xA0}, {54, 0xA1},  {29, 0xA2}, {97, 0xA3},
						  {56, 0xA4}, {100, 0xA5}, {30, 'A'},  {103, 0x26}};
	for (const Case& c : evdev)
		EXPECT_EQ(VirtualKeyFromEvdev(c.dik), c.vk) << c.dik;
}
} // namespace

#include "Utilities/VirtualKeys.h"

#include <gtest/gtest.h>

namespace
{
TEST(VirtualKeys, KeysymsBecomeWindowsKeyCodes)
{
	struct Case
	{
		unsigned long keysym; // X11 keysym numbers
		uint32_t key;
	};
	const Case cases[] = {
		{0xFFBE, 0x70},                                                 // F1
		{0xFFC2, 0x74},                                                 // F5
		{0xFFD5, 0x87},                                                 // F24
		{0x0061, 0x41},                                                 // a and A are one key
		{0x0041, 0x41}, {0x007A, 0x5A}, {0x0030, 0x30}, {0xFF1B, 0x1B}, // Escape
		{0xFF0D, 0x0D}, {0xFF8D, 0x0D},                                 // keypad Enter
		{0xFFB3, 0x63},                                                 // keypad 3
		{0xFFE1, 0xA0},                                                 // left Shift
		{0xFFE9, 0xA4},                                                 // left Alt
		{0xFF51, 0x25},                                                 // Left
		{0xFFFF, 0x2E},                                                 // Delete
		{0x0020, 0x20}, {0x002C, 0xBC}, {0x1234, 0},                    // no key
		{0xFFD6, 0},                                                    // past F24
	};
	for (const Case& c : cases)
		EXPECT_EQ(VirtualKeyFromKeysym(c.keysym), c.key) << std::hex << c.keysym;
}
} // namespace

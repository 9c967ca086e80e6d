#pragma once

// The input update: reads the devices and turns their bound controls into the pads' input.

namespace Kestin
{
// Caller codes: 0 and 1 a poll of that port, 2 the key-event polling, 3 and 4 PADupdate of pad 0 and 1.
enum UpdateCaller
{
	Update_Port0 = 0,
	Update_Port1 = 1,
	Update_KeyEvents = 2,
	Update_Pad0 = 3,
	Update_Pad1 = 4,
	Update_Window = 5,
};

void UpdatePads(int code, int slot);
} // namespace Kestin

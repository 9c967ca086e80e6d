#include "InputUpdate.h"

namespace Kestin
{
// Without devices there is nothing to read: the pads keep the input they have.
void UpdatePads(int, int) {}
} // namespace Kestin

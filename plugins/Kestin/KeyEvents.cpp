#include "KeyEvents.h"

#include "InputUpdate.h"
#include "Kestin.h"
#include "KeyQueue.h"

namespace Kestin
{
namespace
{
keyEvent s_event;
int8_t s_calls;
} // namespace

keyEvent* NextKeyEvent()
{
	// With the plug-in opened more than once, only every open-count-th call is answered.
	if (++s_calls < g_openCount)
		return nullptr;
	s_calls = 0;
	UpdatePads(Update_KeyEvents, 0);
	if (!DequeueKeyEvent(&s_event))
		return nullptr;
	return &s_event;
}
} // namespace Kestin

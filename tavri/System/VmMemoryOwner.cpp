// The host VM memory of a program that does not hold its own: one object for the whole process, made on first
// use. It stands alone in this file so that a program defining GetVmMemory itself never links this one.

#include "System/HostVmMemory.h"

HostVmMemory& GetVmMemory()
{
	static HostVmMemory memory;
	return memory;
}

/*
 * Ties the VU register files to the lifetime of their on-chip memory block: reserving publishes
 * the block's base, releasing withdraws it, and a reset covers both memory and registers.
 */
#include "System/HostVmMemory.h"

#include "VU/VuRegisters.h"

// --------------------------------------------------------------------------------------
//  VuMemoryReserve
// --------------------------------------------------------------------------------------
VuMemoryReserve::VuMemoryReserve() : GuestMemoryBlock(L"VU0/1 on-chip memory", VuMemory::BlockSize) {}

VuMemoryReserve::~VuMemoryReserve()
{
	// Runs ahead of the base class destructor.
	Release();
}

void VuMemoryReserve::Reserve(uptr preferredBase)
{
	GuestMemoryBlock::Reserve(preferredBase);
	vuSetMemoryBase(GetPtr());
}

void VuMemoryReserve::Release()
{
	GuestMemoryBlock::Release();
	vuSetMemoryBase(nullptr);
}

void VuMemoryReserve::Reset()
{
	GuestMemoryBlock::Reset();
	vuResetRegisterFiles();
}

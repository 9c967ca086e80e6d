#include "VU/VuRegisters.h"

// The VU programs the VIFs start are not run by the data-path targets (the vu target runs programs): a start ends
// at once and a wait finds the unit idle.
extern "C"
{
	void __wrap__Z12vu0ExecMicroj(u32) {}
	void __wrap__Z12vu0WaitMicrov()
	{
		VU0.VI[REG_VPU_STAT].UL[0] &= ~1u;
	}
	void __wrap__Z13vu1StartMicroj(u32) {}
	void __wrap__Z12vu1WaitMicrov()
	{
		VU0.VI[REG_VPU_STAT].UL[0] &= ~0x100u;
	}
}

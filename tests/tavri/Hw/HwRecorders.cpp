// The units behind the EE hardware registers, recorded: the hardware tests link with --wrap for each of
// these (CMakeLists.txt), so the register layer's calls land here whether or not the real unit is linked.

#include "MemoryMapFakes.h"

using MemoryMapFakes::Record;

#define TAVRI_RECORDED_START(name, symbol)                                                                             \
	extern "C" void symbol()                                                                                           \
	{                                                                                                                  \
		Record(name, 0);                                                                                               \
	}

extern "C"
{
	u32 __wrap__Z13rcntReadCountj(u32 n)
	{
		Record("rcntReadCount", n);
		return 0xabc00 + n; // above 16 bits: the register shows only the low half
	}
	void __wrap__Z14rcntWriteCountjj(u32 n, u32 value)
	{
		Record("rcntWriteCount", n, value, true);
	}
	void __wrap__Z13rcntWriteModejj(u32 n, u32 value)
	{
		Record("rcntWriteMode", n, value, true);
	}
	void __wrap__Z15rcntWriteTargetjj(u32 n, u32 value)
	{
		Record("rcntWriteTarget", n, value, true);
	}
	void __wrap__Z13rcntWriteHoldjj(u32 n, u32 value)
	{
		Record("rcntWriteHold", n, value, true);
	}
}

TAVRI_RECORDED_START("VifUnpackSSE_GenerateAll", __wrap__Z24VifUnpackSSE_GenerateAllv)
TAVRI_RECORDED_START("vif0Reset", __wrap__Z9vif0Resetv)
TAVRI_RECORDED_START("vif1Reset", __wrap__Z9vif1Resetv)
TAVRI_RECORDED_START("vif0DmaStart", __wrap__Z12vif0DmaStartv)
TAVRI_RECORDED_START("vif1DmaStart", __wrap__Z12vif1DmaStartv)
TAVRI_RECORDED_START("gifDmaStart", __wrap__Z11gifDmaStartv)
TAVRI_RECORDED_START("ipu0DmaStart", __wrap__Z12ipu0DmaStartv)
TAVRI_RECORDED_START("ipu1DmaStart", __wrap__Z12ipu1DmaStartv)
TAVRI_RECORDED_START("sif0DmaStart", __wrap__Z12sif0DmaStartv)
TAVRI_RECORDED_START("sif1DmaStart", __wrap__Z12sif1DmaStartv)
TAVRI_RECORDED_START("sif2DmaStart", __wrap__Z12sif2DmaStartv)
TAVRI_RECORDED_START("sprFromDmaStart", __wrap__Z15sprFromDmaStartv)
TAVRI_RECORDED_START("sprToDmaStart", __wrap__Z13sprToDmaStartv)
TAVRI_RECORDED_START("dmacChannelStart", __wrap__Z16dmacChannelStartv)

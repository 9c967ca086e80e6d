#include "IopTestFakes.h"

#include "Hw/Intc.h"
#include "IOP/Sio.h"

namespace IopTestFakes
{
std::vector<u32> intcRaises;
bool recordSio = false;
bool watchSio = false;
std::vector<SioWrite> sioWrites;
std::vector<u8> sioAnswers;

void Reset()
{
	intcRaises.clear();
	recordSio = false;
	watchSio = false;
	sioWrites.clear();
	sioAnswers.clear();
}
} // namespace IopTestFakes

// The EE's interrupt controller behind --wrap (the test links with it): every raise is recorded, then made.
void RealRaiseIntcInterrupt(u32 source) asm("__real__Z18raiseIntcInterruptj");
void WrappedRaiseIntcInterrupt(u32 source) asm("__wrap__Z18raiseIntcInterruptj");

void WrappedRaiseIntcInterrupt(u32 source)
{
	IopTestFakes::intcRaises.push_back(source);
	RealRaiseIntcInterrupt(source);
}

// SIO's byte port behind --wrap (the test links with it): recorded while the tests ask for it.
void RealSioWriteByte(u8 value, u32 fromSio2Dma) asm("__real__Z12sioWriteBytehj");
void WrappedSioWriteByte(u8 value, u32 fromSio2Dma) asm("__wrap__Z12sioWriteBytehj");
u8 RealSioReadByte() asm("__real__Z11sioReadBytev");
u8 WrappedSioReadByte() asm("__wrap__Z11sioReadBytev");

void WrappedSioWriteByte(u8 value, u32 fromSio2Dma)
{
	if (IopTestFakes::recordSio || IopTestFakes::watchSio)
		IopTestFakes::sioWrites.push_back({value, fromSio2Dma, sio.ctrl});
	if (!IopTestFakes::recordSio)
		RealSioWriteByte(value, fromSio2Dma);
}

u8 WrappedSioReadByte()
{
	if (!IopTestFakes::recordSio)
		return RealSioReadByte();
	if (IopTestFakes::sioAnswers.empty())
		return 0xee;
	const u8 value = IopTestFakes::sioAnswers.front();
	IopTestFakes::sioAnswers.erase(IopTestFakes::sioAnswers.begin());
	return value;
}

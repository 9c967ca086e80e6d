// The pointers to the committed memory blocks live apart from the blocks: code that only reaches guest
// memory (the data cache, DMA, the interpreters) then links without the whole memory map.

#include "Memory/EeMemory.h"
#include "Memory/IopMemory.h"

EeMemoryLayout* eeMemory = nullptr;
IopMemoryLayout* iopMemory = nullptr;
u8* iopEeWindow = nullptr;

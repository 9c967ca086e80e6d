// The SIF and scratchpad DMA channels are not part of the machine yet: until they are, a start of one of them does
// nothing (the ROM's payloads use none). Weak, so the real channels replace these as soon as they are linked; then
// this file goes.

#include "Hw/Dma.h"

__attribute__((weak)) void sif0DmaStart() {}
__attribute__((weak)) void sif1DmaStart() {}
__attribute__((weak)) void sif2DmaStart() {}
__attribute__((weak)) void sprFromDmaStart() {}
__attribute__((weak)) void sprToDmaStart() {}

#pragma once

// Hand-tuned block routines for the emulator's bulk copies and change tests.

#include <cstddef>

extern "C"
{

	// Copies size bytes; the regions must not overlap. Copies of 2048 bytes or more bypass the cache, so streamed
	// data does not evict the working set. Leaves the MMX state clean.
	void FastBlockCopy(void* dest, const void* src, size_t size);

	// 0 when the blocks are equal, 1 when they differ. size is in bytes and a multiple of 8.
	int MmxBlockCompare(const void* a, const void* b, size_t size);
}

#include "Memory/EeMemory.h"

EeMemoryLayout* eeMemory = nullptr;

EeMemoryBlock::EeMemoryBlock() : GuestMemoryBlock(L"EE Main Memory", sizeof(EeMemoryLayout)) {}

EeMemoryBlock::~EeMemoryBlock()
{
	Release();
}

void EeMemoryBlock::Release()
{
	GuestMemoryBlock::Release();
	eeMemory = nullptr;
}

void EeMemoryBlock::Commit()
{
	GuestMemoryBlock::Commit();
	eeMemory = reinterpret_cast<EeMemoryLayout*>(GetPtr());
}

void EeMemoryBlock::Decommit()
{
	GuestMemoryBlock::Decommit();
	eeMemory = nullptr;
}

void EeMemoryBlock::Reset()
{
	GuestMemoryBlock::Reset();
	eeMemory = reinterpret_cast<EeMemoryLayout*>(GetPtr());
}

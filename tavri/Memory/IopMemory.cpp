#include "Memory/IopMemory.h"

IopMemoryLayout* iopMemory = nullptr;

IopMemoryBlock::IopMemoryBlock() : GuestMemoryBlock(L"IOP Main Memory (2mb)", sizeof(IopMemoryLayout)) {}

IopMemoryBlock::~IopMemoryBlock()
{
	Release();
}

void IopMemoryBlock::Release()
{
	GuestMemoryBlock::Release();
	iopMemory = nullptr;
}

void IopMemoryBlock::Commit()
{
	GuestMemoryBlock::Commit();
	iopMemory = reinterpret_cast<IopMemoryLayout*>(GetPtr());
}

void IopMemoryBlock::Decommit()
{
	GuestMemoryBlock::Decommit();
	iopMemory = nullptr;
}

void IopMemoryBlock::Reset()
{
	GuestMemoryBlock::Reset();
	iopMemory = reinterpret_cast<IopMemoryLayout*>(GetPtr());
}

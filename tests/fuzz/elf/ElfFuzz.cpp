// The ELF reader over any bytes: the header, both tables as a loader walks them, and the checksum.

#include "FuzzSupport.h"

#include "Elf.h"
#include "Utilities/Exceptions.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	FuzzSupport::Initialize();
	try
	{
		ElfImage elf(L"cdrom0:\\FUZZ.ELF;1", static_cast<s64>(size),
					 [&](u8* dest, s64 count)
					 {
						 const size_t n = static_cast<size_t>(count) < size ? static_cast<size_t>(count) : size;
						 if (n)
							 std::memcpy(dest, data, n);
						 return static_cast<s64>(n);
					 });
		const ElfHeader& h = elf.GetHeader();
		volatile u32 sink = h.e_entry ^ h.e_flags;
		if (const ElfProgramHeader* ph = elf.GetProgramHeaders())
			for (u32 i = 0; i < h.e_phnum; ++i)
				sink = sink + ph[i].p_type + ph[i].p_offset + ph[i].p_vaddr + ph[i].p_filesz + ph[i].p_memsz;
		if (const ElfSectionHeader* sh = elf.GetSectionHeaders())
			for (u32 i = 0; i < h.e_shnum; ++i)
				sink = sink + sh[i].sh_name + sh[i].sh_type + sh[i].sh_addr + sh[i].sh_offset + sh[i].sh_size;
		sink = sink + elf.ComputeCrc();
	}
	catch (Exception::BaseException&)
	{
		// Refusing a damaged file is the expected outcome.
	}
	return 0;
}

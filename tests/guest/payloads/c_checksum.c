/* The checksum kernel (checksum_kernel.h) as a payload of either processor: data words 0-17 hold the checksum,
   the generator's last seed and the 16 history words. */
#include "payload.h"

#include "checksum_kernel.h"

static u32 report(u32* data)
{
	data[0] = checksum_kernel();
	data[1] = kernel_seed;
	for (u32 i = 0; i < 16; ++i)
		data[2 + i] = kernel_history[i];
	return 18;
}

#if defined(_MIPS_ARCH_R5900)
u64 ee_payload(u32* data)
{
	return payload_result(0, report(data));
}
#else
u64 iop_payload(u32* data)
{
	return payload_result(0, report(data));
}
#endif

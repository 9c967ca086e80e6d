/* For payloads written in C (see README.md): the entry points' form, and what the ROM offers them. */
#ifndef TAVRI_ROM_PAYLOAD_H
#define TAVRI_ROM_PAYLOAD_H

typedef unsigned char u8;
typedef unsigned short u16;
typedef unsigned int u32;
typedef unsigned long long u64;

/* A payload's result: its status (0 passes) and the number of data words it wrote. The two halves of a 64-bit
   result come back in v0 and v1, which is where the ROM takes them from. */
static inline u64 payload_result(u32 status, u32 words)
{
	return ((u64)words << 32) | status;
}

/* The entry points: data is the result page's data area (RES_DATA_WORDS words). */
u64 ee_payload(u32* data);
u64 iop_payload(u32* data);

/* EE only: writes the full register state to where (quadword aligned, EE_REGISTER_DUMP_WORDS words). */
void ee_dump_registers(void* where);
#define EE_REGISTER_DUMP_WORDS 172

#endif

// FastBlockCopy and MmxBlockCompare (cdecl, i386).
//
// FastBlockCopy moves the bulk as 64-byte blocks, prefetching the source 568 bytes ahead. From 32 blocks
// (2048 bytes) on, the stores are non-temporal, so that a large copy does not flush the cache: 16-byte SSE2
// stores when the destination is 16-byte aligned, else 8-byte MMX ones (movntq needs no alignment). Below that
// the blocks go through the cache as unaligned 16-byte moves. Before the blocks, the destination is brought to an
// 8-byte boundary one byte at a time, except for sizes 32769..65536, which are copied as they lie. What is left
// after the blocks goes as dwords, then bytes (short loops: the string instructions cost more to start than
// these few moves take). The routine ends with emms (the caller may use x87 code) and sfence (the non-temporal
// stores are visible before it returns).
//
// MmxBlockCompare compares the first 32 bytes as two 16-byte halves, then 64-byte steps, then one 32-byte step,
// then a last 24, 16 or 8 bytes, and returns at the first step that differs. It uses SSE2 registers only, so it
// leaves the MMX state alone.

	.intel_syntax noprefix
	.text

	.globl FastBlockCopy
	.type FastBlockCopy, @function
	.p2align 4
FastBlockCopy:
	push edi
	push esi
	push ebx
	mov edi, [esp + 16]
	mov esi, [esp + 20]
	mov ecx, [esp + 24]
	mov ebx, ecx
	cmp ecx, 64
	jb .Lcopy_tail
	cmp ecx, 32768
	jbe .Lcopy_align
	cmp ecx, 65536
	jbe .Lcopy_blocks
.Lcopy_align:
	mov ecx, 8
	sub ecx, edi
	and ecx, 7
	jz .Lcopy_blocks
	sub ebx, ecx
.Lcopy_align_byte:
	mov al, [esi]
	inc esi
	mov [edi], al
	inc edi
	dec ecx
	jnz .Lcopy_align_byte
.Lcopy_blocks:
	mov ecx, ebx
	shr ecx, 6
	jz .Lcopy_rest
	cmp ecx, 32
	jae .Lcopy_uncached

	.p2align 4
.Lcopy_cached:
	prefetchnta [esi + 568]
	movdqu xmm0, [esi + 0]
	movdqu xmm1, [esi + 16]
	movdqu xmm2, [esi + 32]
	movdqu xmm3, [esi + 48]
	movdqu [edi + 0], xmm0
	movdqu [edi + 16], xmm1
	movdqu [edi + 32], xmm2
	movdqu [edi + 48], xmm3
	add esi, 64
	add edi, 64
	dec ecx
	jnz .Lcopy_cached
	jmp .Lcopy_rest

.Lcopy_uncached:
	test edi, 15
	jnz .Lcopy_uncached_mmx

	.p2align 4
.Lcopy_uncached_sse:
	prefetchnta [esi + 568]
	movdqu xmm0, [esi + 0]
	movdqu xmm1, [esi + 16]
	movdqu xmm2, [esi + 32]
	movdqu xmm3, [esi + 48]
	movntdq [edi + 0], xmm0
	movntdq [edi + 16], xmm1
	movntdq [edi + 32], xmm2
	movntdq [edi + 48], xmm3
	add esi, 64
	add edi, 64
	dec ecx
	jnz .Lcopy_uncached_sse
	jmp .Lcopy_rest

	.p2align 4
.Lcopy_uncached_mmx:
	prefetchnta [esi + 568]
	movq mm0, [esi + 0]
	movq mm1, [esi + 8]
	movntq [edi + 0], mm0
	movntq [edi + 8], mm1
	movq mm2, [esi + 16]
	movq mm3, [esi + 24]
	movntq [edi + 16], mm2
	movntq [edi + 24], mm3
	movq mm0, [esi + 32]
	movq mm1, [esi + 40]
	movntq [edi + 32], mm0
	movntq [edi + 40], mm1
	movq mm2, [esi + 48]
	movq mm3, [esi + 56]
	movntq [edi + 48], mm2
	movntq [edi + 56], mm3
	add esi, 64
	add edi, 64
	dec ecx
	jnz .Lcopy_uncached_mmx

.Lcopy_rest:
	mov ecx, ebx
.Lcopy_tail:
	mov edx, ecx
	shr ecx, 2
	and ecx, 15
	jz .Lcopy_bytes
.Lcopy_dwords:
	mov eax, [esi]
	add esi, 4
	mov [edi], eax
	add edi, 4
	dec ecx
	jnz .Lcopy_dwords
.Lcopy_bytes:
	and edx, 3
	jz .Lcopy_done
.Lcopy_byte:
	mov al, [esi]
	inc esi
	mov [edi], al
	inc edi
	dec edx
	jnz .Lcopy_byte
.Lcopy_done:
	emms
	sfence
	pop ebx
	pop esi
	pop edi
	ret
	.size FastBlockCopy, . - FastBlockCopy


	.globl MmxBlockCompare
	.type MmxBlockCompare, @function
	.p2align 4
MmxBlockCompare:
	push esi
	mov esi, [esp + 8]
	mov edx, [esp + 12]
	mov ecx, [esp + 16]
	cmp ecx, 32
	jb .Lcmp_rest

	movdqu xmm0, [esi + 0]
	movdqu xmm4, [edx + 0]
	movdqu xmm1, [esi + 16]
	movdqu xmm5, [edx + 16]
	pcmpeqd xmm0, xmm4
	pmovmskb eax, xmm0
	cmp eax, 0xffff
	jne .Lcmp_differ
	pcmpeqd xmm1, xmm5
	pmovmskb eax, xmm1
	cmp eax, 0xffff
	jne .Lcmp_differ
	sub ecx, 32
	add esi, 32
	add edx, 32
	cmp ecx, 64
	jb .Lcmp_32

	.p2align 4
.Lcmp_64:
	movdqu xmm0, [esi + 0]
	movdqu xmm1, [esi + 16]
	movdqu xmm2, [esi + 32]
	movdqu xmm3, [esi + 48]
	movdqu xmm4, [edx + 0]
	movdqu xmm5, [edx + 16]
	movdqu xmm6, [edx + 32]
	movdqu xmm7, [edx + 48]
	pcmpeqd xmm0, xmm4
	pcmpeqd xmm1, xmm5
	pcmpeqd xmm2, xmm6
	pcmpeqd xmm3, xmm7
	pand xmm0, xmm1
	pand xmm2, xmm3
	pand xmm0, xmm2
	pmovmskb eax, xmm0
	cmp eax, 0xffff
	jne .Lcmp_differ
	add esi, 64
	add edx, 64
	sub ecx, 64
	cmp ecx, 64
	jae .Lcmp_64

.Lcmp_32:
	test ecx, 32
	jz .Lcmp_rest
	movdqu xmm0, [esi + 0]
	movdqu xmm1, [esi + 16]
	movdqu xmm4, [edx + 0]
	movdqu xmm5, [edx + 16]
	pcmpeqd xmm0, xmm4
	pcmpeqd xmm1, xmm5
	pand xmm0, xmm1
	pmovmskb eax, xmm0
	cmp eax, 0xffff
	jne .Lcmp_differ
	sub ecx, 32
	add esi, 32
	add edx, 32

// The last 24, 16 or 8 bytes; movq loads 8 bytes and clears the upper half of both operands alike.
.Lcmp_rest:
	cmp ecx, 24
	je .Lcmp_24
	cmp ecx, 16
	je .Lcmp_16
	cmp ecx, 8
	je .Lcmp_8
	xor eax, eax
	jmp .Lcmp_done

.Lcmp_24:
	movdqu xmm0, [esi + 0]
	movdqu xmm4, [edx + 0]
	movq xmm1, [esi + 16]
	movq xmm5, [edx + 16]
	pcmpeqd xmm0, xmm4
	pcmpeqd xmm1, xmm5
	pand xmm0, xmm1
	jmp .Lcmp_mask
.Lcmp_16:
	movdqu xmm0, [esi + 0]
	movdqu xmm4, [edx + 0]
	pcmpeqd xmm0, xmm4
	jmp .Lcmp_mask
.Lcmp_8:
	movq xmm0, [esi + 0]
	movq xmm4, [edx + 0]
	pcmpeqd xmm0, xmm4
.Lcmp_mask:
	pmovmskb eax, xmm0
	cmp eax, 0xffff
	jne .Lcmp_differ
	xor eax, eax
	jmp .Lcmp_done

.Lcmp_differ:
	mov eax, 1
.Lcmp_done:
	pop esi
	ret
	.size MmxBlockCompare, . - MmxBlockCompare

	.section .note.GNU-stack, "", @progbits

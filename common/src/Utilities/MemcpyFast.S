// FastBlockCopy and MmxBlockCompare (cdecl, i386).
//
// FastBlockCopy moves the bulk as 64-byte blocks of 8-byte MMX loads and stores, prefetching the source 568 bytes
// ahead. From 32 blocks (2048 bytes) on, the stores are non-temporal (movntq), so that a large copy does not
// flush the cache. Before the blocks, the destination is brought to an 8-byte boundary with single-byte moves,
// except for sizes 32769..65536, which are copied as they lie. What is left after the blocks goes as dwords and
// bytes through the string moves. The routine ends with emms (the caller may use x87 code) and sfence (the
// non-temporal stores are visible before it returns).
//
// MmxBlockCompare compares the first 32 bytes, then 64-byte steps, then one 32-byte step, then a last 24, 16 or
// 8 bytes, and returns at the first step that differs.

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
	rep movsb
.Lcopy_blocks:
	mov ecx, ebx
	shr ecx, 6
	jz .Lcopy_rest
	cmp ecx, 32
	jae .Lcopy_uncached

	.p2align 4
.Lcopy_cached:
	prefetchnta [esi + 568]
	movq mm0, [esi + 0]
	movq mm1, [esi + 8]
	movq [edi + 0], mm0
	movq [edi + 8], mm1
	movq mm2, [esi + 16]
	movq mm3, [esi + 24]
	movq [edi + 16], mm2
	movq [edi + 24], mm3
	movq mm0, [esi + 32]
	movq mm1, [esi + 40]
	movq [edi + 32], mm0
	movq [edi + 40], mm1
	movq mm2, [esi + 48]
	movq mm3, [esi + 56]
	movq [edi + 48], mm2
	movq [edi + 56], mm3
	add esi, 64
	add edi, 64
	dec ecx
	jnz .Lcopy_cached
	jmp .Lcopy_rest

	.p2align 4
.Lcopy_uncached:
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
	jnz .Lcopy_uncached

.Lcopy_rest:
	mov ecx, ebx
.Lcopy_tail:
	mov edx, ecx
	shr ecx, 2
	and ecx, 15
	rep movsd
	mov ecx, edx
	and ecx, 3
	rep movsb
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

	movq mm0, [esi + 0]
	movq mm1, [esi + 8]
	pcmpeqd mm0, [edx + 0]
	pcmpeqd mm1, [edx + 8]
	pand mm0, mm1
	movq mm2, [esi + 16]
	pmovmskb eax, mm0
	movq mm3, [esi + 24]
	cmp eax, 0xff
	jne .Lcmp_differ
	pcmpeqd mm2, [edx + 16]
	pcmpeqd mm3, [edx + 24]
	pand mm2, mm3
	pmovmskb eax, mm2
	cmp eax, 0xff
	jne .Lcmp_differ
	sub ecx, 32
	add esi, 32
	add edx, 32
	cmp ecx, 64
	jb .Lcmp_32

	.p2align 4
.Lcmp_64:
	movq mm0, [esi + 0]
	movq mm1, [esi + 8]
	movq mm2, [esi + 16]
	movq mm3, [esi + 24]
	movq mm4, [esi + 32]
	movq mm5, [esi + 40]
	movq mm6, [esi + 48]
	movq mm7, [esi + 56]
	pcmpeqd mm0, [edx + 0]
	pcmpeqd mm1, [edx + 8]
	pcmpeqd mm2, [edx + 16]
	pcmpeqd mm3, [edx + 24]
	pcmpeqd mm4, [edx + 32]
	pcmpeqd mm5, [edx + 40]
	pcmpeqd mm6, [edx + 48]
	pcmpeqd mm7, [edx + 56]
	pand mm0, mm1
	pand mm2, mm3
	pand mm4, mm5
	pand mm6, mm7
	pand mm0, mm2
	pand mm4, mm6
	pand mm0, mm4
	pmovmskb eax, mm0
	cmp eax, 0xff
	jne .Lcmp_differ
	add esi, 64
	add edx, 64
	sub ecx, 64
	cmp ecx, 64
	jae .Lcmp_64

.Lcmp_32:
	test ecx, 32
	jz .Lcmp_rest
	movq mm0, [esi + 0]
	movq mm1, [esi + 8]
	movq mm2, [esi + 16]
	movq mm3, [esi + 24]
	pcmpeqd mm0, [edx + 0]
	pcmpeqd mm1, [edx + 8]
	pcmpeqd mm2, [edx + 16]
	pcmpeqd mm3, [edx + 24]
	pand mm0, mm1
	pand mm2, mm3
	pand mm0, mm2
	pmovmskb eax, mm0
	cmp eax, 0xff
	jne .Lcmp_differ
	sub ecx, 32
	add esi, 32
	add edx, 32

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
	movq mm0, [esi + 0]
	movq mm1, [esi + 8]
	movq mm2, [esi + 16]
	pcmpeqd mm0, [edx + 0]
	pcmpeqd mm1, [edx + 8]
	pcmpeqd mm2, [edx + 16]
	pand mm0, mm1
	pand mm0, mm2
	jmp .Lcmp_mask
.Lcmp_16:
	movq mm0, [esi + 0]
	movq mm1, [esi + 8]
	pcmpeqd mm0, [edx + 0]
	pcmpeqd mm1, [edx + 8]
	pand mm0, mm1
	jmp .Lcmp_mask
.Lcmp_8:
	movq mm0, [esi + 0]
	pcmpeqd mm0, [edx + 0]
.Lcmp_mask:
	pmovmskb eax, mm0
	cmp eax, 0xff
	jne .Lcmp_differ
	xor eax, eax
	jmp .Lcmp_done

.Lcmp_differ:
	mov eax, 1
.Lcmp_done:
	emms
	pop esi
	ret
	.size MmxBlockCompare, . - MmxBlockCompare

	.section .note.GNU-stack, "", @progbits

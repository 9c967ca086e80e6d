// u32 StdcallStress(fn, count): calls the three-argument stdcall function fn(0, i, 3) count times, leaving the
// arguments for the callee to remove, and returns how many bytes were left on the stack (0 when every call
// removed exactly its arguments). The call site keeps the 16-byte alignment that compiled callees expect.
	.intel_syntax noprefix
	.text
	.globl StdcallStress
	.type StdcallStress, @function
StdcallStress:
	push ebp
	mov ebp, esp
	push ebx
	push esi
	push edi
	sub esp, 12
	mov esi, [ebp + 8]
	mov edi, [ebp + 12]
	mov ebx, esp
1:
	sub esp, 4
	push 3
	push edi
	push 0
	call esi
	add esp, 4
	dec edi
	jnz 1b
	mov eax, ebx
	sub eax, esp
	mov esp, ebx
	add esp, 12
	pop edi
	pop esi
	pop ebx
	pop ebp
	ret
	.size StdcallStress, . - StdcallStress
	.section .note.GNU-stack, "", @progbits

// Byte-exact encodings of the edge cases, each cross-checked against objdump's reading of the same bytes.

#include "EmitterTestSupport.h"

#include <gtest/gtest.h>

using namespace x86Emitter;
using namespace EmitterTest;

namespace
{

// Serves as an operand to encode; no case reads the memory there. Its four differing bytes make
// the little-endian order visible as 78 56 34 12. A load into ecx uses the general form 8b 0d,
// while eax, ax and al take the shorter accumulator forms, such as a1 for eax.
const void* const Abs = reinterpret_cast<const void*>(0x12345678);
// Divisible by 16, which the emitter can tell from a constant address. It may then pick the
// aligned instruction even when the unaligned one was asked for: a MOVUPS load from here is
// expected as 0f 28 (movaps), and a MOVUPD store as 66 0f 29 (movapd).
const void* const Abs16 = reinterpret_cast<const void*>(0x12345670);
// The counterpart to Abs16: the address leaves a remainder of 4 when divided by 16, so a MOVUPS
// load must stay 0f 10. An aligned instruction would fault on such an address at run time.
const void* const Abs4 = reinterpret_cast<const void*>(0x12345674);

// One row of the table, filled by position, so the field order here must match every row. It holds
// nothing but pointers to functions and string literals, which makes copies cheap and keeps them
// valid for the whole run.
struct ByteCase
{
	// Free text for people. CaseName turns it into the test's suffix and the objdump test prints
	// it on a mismatch, so it may contain brackets and spaces and need not be unique after those
	// are replaced.
	const char* name;
	// A plain function pointer, so only lambdas without captures fit; that is why the shared
	// addresses are constants at namespace scope. One function may emit several instructions, as
	// the push and pop case does with 53 5e.
	void (*emit)();
	// Lower-case pairs with single spaces, the form Hex has to produce. An empty string means that
	// nothing may be emitted, as for a shift by 0 or a register moved to itself. Null is not
	// allowed, since PrintTo reads the first character. Multi-byte values are little-endian: the
	// displacement -129 is 0xffffff7f and appears as 7f ff ff ff.
	const char* hex;    // expected bytes
	// Describes what was emitted, not what was requested: the case that moves 0 into eax expects
	// "xor eax,eax". An empty string still runs the check and demands no output. Branch targets
	// count from the start of the bytes, so a 6-byte jne with displacement -6 reads as 0x0, and a
	// je with displacement 0x10 as 6 + 16 = 0x16.
	const char* disasm; // objdump's text, instructions joined by "; " (null: not an instruction)
};

// The expected bytes; the test name already carries the case's name.
void PrintTo(const ByteCase& c, std::ostream* os)
{
	*os << (*c.hex ? c.hex : "no bytes");
}

// Neighbouring rows probe both sides of an encoding limit. Displacements -128 and 127 fit in one
// signed byte, while -129 and 128 need four. A base of ebp carries a displacement byte even when
// it is 0, because the pattern without one means an absolute address, and a base of esp always
// needs the extra SIB byte. A scaled index without a base takes a four-byte displacement, so eax*2
// is longer than eax*3, which can be written as eax+eax*2. Inserting a row changes the index in
// the names of all later tests.
const ByteCase kCases[] = {
	// addressing forms
	{"[ebp] needs disp8", [] { EmitMovRegMem(ecx, ptr32[ebp]); }, "8b 4d 00", "mov ecx,DWORD PTR [ebp+0x0]"},
	{"[esp] needs SIB", [] { EmitMovRegMem(ecx, ptr32[esp]); }, "8b 0c 24", "mov ecx,DWORD PTR [esp]"},
	{"[esp+8]", [] { EmitMovRegMem(ecx, ptr32[esp + 8]); }, "8b 4c 24 08", "mov ecx,DWORD PTR [esp+0x8]"},
	{"disp 127", [] { EmitMovRegMem(ecx, ptr32[eax + 127]); }, "8b 48 7f", "mov ecx,DWORD PTR [eax+0x7f]"},
	{"disp 128", [] { EmitMovRegMem(ecx, ptr32[eax + 128]); }, "8b 88 80 00 00 00", "mov ecx,DWORD PTR [eax+0x80]"},
	{"disp -128", [] { EmitMovRegMem(ecx, ptr32[eax - 128]); }, "8b 48 80", "mov ecx,DWORD PTR [eax-0x80]"},
	{"disp -129", [] { EmitMovRegMem(ecx, ptr32[eax - 129]); }, "8b 88 7f ff ff ff", "mov ecx,DWORD PTR [eax-0x81]"},
	{"[eax]", [] { EmitMovRegMem(ecx, ptr32[eax]); }, "8b 08", "mov ecx,DWORD PTR [eax]"},
	{"[eax*3]", [] { EmitMovRegMem(ecx, ptr32[eax * 3]); }, "8b 0c 40", "mov ecx,DWORD PTR [eax+eax*2]"},
	{"[eax*5+8]", [] { EmitMovRegMem(ecx, ptr32[eax * 5 + 8]); }, "8b 4c 80 08", "mov ecx,DWORD PTR [eax+eax*4+0x8]"},
	{"[eax*2] without base", [] { EmitMovRegMem(ecx, ptr32[eax * 2]); }, "8b 0c 45 00 00 00 00",
	 "mov ecx,DWORD PTR [eax*2+0x0]"},
	{"[eax+eax]", [] { EmitMovRegMem(ecx, ptr32[eax + eax]); }, "8b 0c 45 00 00 00 00",
	 "mov ecx,DWORD PTR [eax*2+0x0]"},
	{"[eax+ebx]", [] { EmitMovRegMem(ecx, ptr32[eax + ebx]); }, "8b 0c 18", "mov ecx,DWORD PTR [eax+ebx*1]"},
	{"[ebx+eax*4+16]", [] { EmitMovRegMem(ecx, ptr32[ebx + eax * 4 + 16]); }, "8b 4c 83 10",
	 "mov ecx,DWORD PTR [ebx+eax*4+0x10]"},
	{"[ebp+eax*8]", [] { EmitMovRegMem(ecx, ptr32[ebp + eax * 8]); }, "8b 4c c5 00",
	 "mov ecx,DWORD PTR [ebp+eax*8+0x0]"},
	{"[esi+edi*2+0x1000]", [] { EmitMovRegMem(ecx, ptr32[esi + edi * 2 + 0x1000]); }, "8b 8c 7e 00 10 00 00",
	 "mov ecx,DWORD PTR [esi+edi*2+0x1000]"},
	{"absolute", [] { EmitMovRegMem(ecx, ptr32[Abs]); }, "8b 0d 78 56 34 12", "mov ecx,DWORD PTR ds:0x12345678"},
	{"operand + 4", [] { EmitMovRegMem(ecx, ptr32[eax + 4] + 4); }, "8b 48 08", "mov ecx,DWORD PTR [eax+0x8]"},
	// address building that used to lose a register
	{"[eax+ebx]+eax", [] { EmitMovRegMem(ecx, ptr32[eax + ebx + eax]); }, "8b 0c 43", "mov ecx,DWORD PTR [ebx+eax*2]"},
	{"[ebx]+eax+eax", [] { EmitMovRegMem(ecx, ptr32[x86IndirectAddress(ebx) + eax + eax]); }, "8b 0c 43",
	 "mov ecx,DWORD PTR [ebx+eax*2]"},
	{"[eax+esp]", [] { EmitMovRegMem(ecx, ptr32[eax + esp]); }, "8b 0c 04", "mov ecx,DWORD PTR [esp+eax*1]"},
	{"[esp+eax+4]", [] { EmitMovRegMem(ecx, ptr32[esp + eax + 4]); }, "8b 4c 04 04",
	 "mov ecx,DWORD PTR [esp+eax*1+0x4]"},

	// group 1
	{"add eax,1", [] { EmitGroup1RegImm(G1::ADD, eax, 1); }, "83 c0 01", "add eax,0x1"},
	{"add eax,0x1000", [] { EmitGroup1RegImm(G1::ADD, eax, 0x1000); }, "05 00 10 00 00", "add eax,0x1000"},
	{"add al,1", [] { EmitGroup1RegImm(G1::ADD, al, 1); }, "04 01", "add al,0x1"},
	{"add ecx,0x1000", [] { EmitGroup1RegImm(G1::ADD, ecx, 0x1000); }, "81 c1 00 10 00 00", "add ecx,0x1000"},
	{"and ax,0x1234", [] { EmitGroup1RegImm(G1::AND, ax, 0x1234); }, "66 25 34 12", "and ax,0x1234"},
	{"cmp ax,-1", [] { EmitGroup1RegImm(G1::CMP, ax, -1); }, "66 83 f8 ff", "cmp ax,0xffff"},
	{"or cl,0x80", [] { EmitGroup1RegImm(G1::OR, cl, 0x80); }, "80 c9 80", "or cl,0x80"},
	{"cmp eax,-1", [] { EmitGroup1RegImm(G1::CMP, eax, -1); }, "83 f8 ff", "cmp eax,0xffffffff"},
	{"cmp word [eax],5", [] { EmitGroup1MemImm(G1::CMP, ptr16[eax], 5); }, "66 83 38 05", "cmp WORD PTR [eax],0x5"},
	{"add byte [eax],1", [] { EmitGroup1MemImm(G1::ADD, ptr8[eax], 1); }, "80 00 01", "add BYTE PTR [eax],0x1"},
	{"sub dword [ecx+4],0x1000", [] { EmitGroup1MemImm(G1::SUB, ptr32[ecx + 4], 0x1000); }, "81 69 04 00 10 00 00",
	 "sub DWORD PTR [ecx+0x4],0x1000"},
	{"add dword [abs],eax-form", [] { EmitGroup1MemImm(G1::ADD, ptr32[Abs], 0x1000); }, "81 05 78 56 34 12 00 10 00 00",
	 "add DWORD PTR ds:0x12345678,0x1000"},
	{"add eax,ecx", [] { EmitGroup1RegReg(G1::ADD, eax, ecx); }, "01 c8", "add eax,ecx"},
	{"xor dx,bx", [] { EmitGroup1RegReg(G1::XOR, dx, bx); }, "66 31 da", "xor dx,bx"},
	{"sbb bl,ah", [] { EmitGroup1RegReg(G1::SBB, bl, ah); }, "18 e3", "sbb bl,ah"},
	{"add ecx,[eax]", [] { EmitAluRegMem(G1::ADD, ecx, ptr32[eax]); }, "03 08", "add ecx,DWORD PTR [eax]"},
	{"add [eax],ecx", [] { EmitAluMemReg(G1::ADD, ptr32[eax], ecx); }, "01 08", "add DWORD PTR [eax],ecx"},
	{"cmp cx,[eax]", [] { EmitAluRegMem(G1::CMP, cx, ptr16[eax]); }, "66 3b 08", "cmp cx,WORD PTR [eax]"},

	// group 2
	{"shl eax,0", [] { EmitGroup2Reg(G2::SHL, eax, 0); }, "", ""},
	{"shl eax,1", [] { EmitGroup2Reg(G2::SHL, eax, 1); }, "d1 e0", "shl eax,1"},
	{"shl eax,5", [] { EmitGroup2Reg(G2::SHL, eax, 5); }, "c1 e0 05", "shl eax,0x5"},
	{"sar cl,3", [] { EmitGroup2Reg(G2::SAR, cl, 3); }, "c0 f9 03", "sar cl,0x3"},
	{"shr dword [eax],1", [] { EmitGroup2Mem(G2::SHR, ptr32[eax], 1); }, "d1 28", "shr DWORD PTR [eax],1"},
	{"rol word [eax],4", [] { EmitGroup2Mem(G2::ROL, ptr16[eax], 4); }, "66 c1 00 04", "rol WORD PTR [eax],0x4"},
	{"shl dword [eax],0", [] { EmitGroup2Mem(G2::SHL, ptr32[eax], 0); }, "", ""},
	{"shl edx,cl", [] { EmitGroup2RegCL(G2::SHL, edx); }, "d3 e2", "shl edx,cl"},

	// group 3, INC/DEC, TEST
	{"neg eax", [] { EmitGroup3Reg(G3::NEG, eax); }, "f7 d8", "neg eax"},
	{"imul ecx", [] { EmitGroup3Reg(G3::IMUL, ecx); }, "f7 e9", "imul ecx"},
	{"not byte [ecx]", [] { EmitGroup3Mem(G3::NOT, ptr8[ecx]); }, "f6 11", "not BYTE PTR [ecx]"},
	{"div word [eax]", [] { EmitGroup3Mem(G3::DIV, ptr16[eax]); }, "66 f7 30", "div WORD PTR [eax]"},
	{"inc eax", [] { EmitIncDec(IncDec::INC, eax); }, "40", "inc eax"},
	{"dec ecx", [] { EmitIncDec(IncDec::DEC, ecx); }, "49", "dec ecx"},
	{"inc ax", [] { EmitIncDec(IncDec::INC, ax); }, "66 40", "inc ax"},
	{"dec bl", [] { EmitIncDec(IncDec::DEC, bl); }, "fe cb", "dec bl"},
	{"test eax,0x100", [] { EmitTestImm(eax, 0x100); }, "a9 00 01 00 00", "test eax,0x100"},
	{"test al,1", [] { EmitTestImm(al, 1); }, "a8 01", "test al,0x1"},
	{"test cl,1", [] { EmitTestImm(cl, 1); }, "f6 c1 01", "test cl,0x1"},
	{"test si,2", [] { EmitTestImm(si, 2); }, "66 f7 c6 02 00", "test si,0x2"},
	{"test dword [eax],4", [] { EmitTestMemImm(ptr32[eax], 4); }, "f7 00 04 00 00 00", "test DWORD PTR [eax],0x4"},
	{"test eax,ecx", [] { EmitTestRegReg(eax, ecx); }, "85 c8", "test eax,ecx"},

	// MOV
	{"mov eax,0 is xor", [] { EmitMovRegImm(eax, 0); }, "31 c0", "xor eax,eax"},
	{"mov ecx,ecx is nothing", [] { EmitMovRegReg(ecx, ecx); }, "", ""},
	{"mov ecx,5", [] { EmitMovRegImm(ecx, 5); }, "b9 05 00 00 00", "mov ecx,0x5"},
	{"mov cl,5", [] { EmitMovRegImm(cl, 5); }, "b1 05", "mov cl,0x5"},
	{"mov dx,7", [] { EmitMovRegImm(dx, 7); }, "66 ba 07 00", "mov dx,0x7"},
	{"mov eax,[abs] moffs", [] { EmitMovRegMem(eax, ptr32[Abs]); }, "a1 78 56 34 12", "mov eax,ds:0x12345678"},
	{"mov [abs],al moffs", [] { EmitMovMemReg(ptr8[Abs], al); }, "a2 78 56 34 12", "mov ds:0x12345678,al"},
	{"mov ax,[abs] moffs", [] { EmitMovRegMem(ax, ptr16[Abs]); }, "66 a1 78 56 34 12", "mov ax,ds:0x12345678"},
	{"mov eax,[ecx] not moffs", [] { EmitMovRegMem(eax, ptr32[ecx]); }, "8b 01", "mov eax,DWORD PTR [ecx]"},
	{"mov [eax],ecx", [] { EmitMovMemReg(ptr32[eax], ecx); }, "89 08", "mov DWORD PTR [eax],ecx"},
	{"mov eax,ecx", [] { EmitMovRegReg(eax, ecx); }, "89 c8", "mov eax,ecx"},
	{"mov word [eax],0x1234", [] { EmitMovMemImm(ptr16[eax], 0x1234); }, "66 c7 00 34 12", "mov WORD PTR [eax],0x1234"},
	{"mov byte [ecx+1],7", [] { EmitMovMemImm(ptr8[ecx + 1], 7); }, "c6 41 01 07", "mov BYTE PTR [ecx+0x1],0x7"},
	{"mov dword [esp+4],-1", [] { EmitMovMemImm(ptr32[esp + 4], -1); }, "c7 44 24 04 ff ff ff ff",
	 "mov DWORD PTR [esp+0x4],0xffffffff"},

	// LEA replacements
	{"lea eax,[eax+ebx]", [] { EmitLeaOptimized(eax, ptr[eax + ebx]); }, "01 d8", "add eax,ebx"},
	{"lea ebx,[eax+ebx]", [] { EmitLeaOptimized(ebx, ptr[eax + ebx]); }, "01 c3", "add ebx,eax"},
	{"lea ecx,[eax+ebx]", [] { EmitLeaOptimized(ecx, ptr[eax + ebx]); }, "89 c1 01 d9", "mov ecx,eax; add ecx,ebx"},
	{"lea ecx,[eax+4]", [] { EmitLeaOptimized(ecx, ptr[eax + 4]); }, "89 c1 83 c1 04", "mov ecx,eax; add ecx,0x4"},
	{"lea eax,[eax]", [] { EmitLeaOptimized(eax, ptr[eax]); }, "", ""},
	{"lea eax,[0]", [] { EmitLeaOptimized(eax, ptr[nullptr]); }, "31 c0", "xor eax,eax"},
	{"lea eax,[0x1000]", [] { EmitLeaOptimized(eax, ptr[x86IndirectAddress(0x1000)]); }, "b8 00 10 00 00",
	 "mov eax,0x1000"},
	{"lea ecx,[eax*4]", [] { EmitLeaOptimized(ecx, ptr[eax * 4]); }, "89 c1 c1 e1 02", "mov ecx,eax; shl ecx,0x2"},
	{"lea ecx,[eax*2]", [] { EmitLeaOptimized(ecx, ptr[eax * 2]); }, "89 c1 d1 e1", "mov ecx,eax; shl ecx,1"},
	{"lea ecx,[eax*4+8]", [] { EmitLeaOptimized(ecx, ptr[eax * 4 + 8]); }, "8d 0c 85 08 00 00 00",
	 "lea ecx,[eax*4+0x8]"},
	{"lea ecx,[esp+8]", [] { EmitLeaOptimized(ecx, ptr[esp + 8]); }, "89 e1 83 c1 08", "mov ecx,esp; add ecx,0x8"},
	{"lea ecx,[ebx+eax*4+16]", [] { EmitLeaOptimized(ecx, ptr[ebx + eax * 4 + 16]); }, "8d 4c 83 10",
	 "lea ecx,[ebx+eax*4+0x10]"},
	{"lea ecx,[eax*3]", [] { EmitLeaOptimized(ecx, ptr[eax * 3]); }, "8d 0c 40", "lea ecx,[eax+eax*2]"},
	{"lea ecx,[ebp+eax]", [] { EmitLeaOptimized(ecx, ptr[ebp + eax + 1]); }, "8d 4c 05 01", "lea ecx,[ebp+eax*1+0x1]"},

	// other general-purpose forms
	{"shld [eax],ecx,1", [] { EmitShiftDoubleImm(ptr32[eax], ecx); }, "0f a4 08 01", "shld DWORD PTR [eax],ecx,0x1"},
	{"shld [eax],cx,1", [] { EmitShiftDoubleImm(ptr16[eax], cx); }, "66 0f a4 08 01", "shld WORD PTR [eax],cx,0x1"},
	{"bsr eax,ecx", [] { EmitBsr(eax, ecx); }, "0f bd c1", "bsr eax,ecx"},
	{"jmp ecx", [] { EmitJmpReg(ecx); }, "ff e1", "jmp ecx"},
	{"call [eax]", [] { EmitCallMem(ptr32[eax]); }, "ff 10", "call DWORD PTR [eax]"},
	{"jmp [abs]", [] { EmitJmpMem(ptr32[Abs]); }, "ff 25 78 56 34 12", "jmp DWORD PTR ds:0x12345678"},
	{"push ebx; pop esi", [] { EmitPush(ebx), EmitPop(esi); }, "53 5e", "push ebx; pop esi"},
	{"je near", [] { EmitJccNear(Cond::E, 0x10); }, "0f 84 10 00 00 00", "je 0x16"},
	{"jne near", [] { EmitJccNear(Cond::NE, -6); }, "0f 85 fa ff ff ff", "jne 0x0"},
	{"movzx ax,byte [eax]", [] { EmitMovExtendReg8Mem(false, ax, ptr8[eax]); }, "66 0f b6 00",
	 "movzx ax,BYTE PTR [eax]"},
	{"movsx ecx,byte [eax]", [] { EmitMovExtendReg8Mem(true, ecx, ptr8[eax]); }, "0f be 08",
	 "movsx ecx,BYTE PTR [eax]"},
	{"movzx eax,word [ecx]", [] { EmitMovExtendReg16Mem(false, eax, ptr16[ecx]); }, "0f b7 01",
	 "movzx eax,WORD PTR [ecx]"},
	{"movzx eax,cx", [] { EmitMovExtendRegReg16(false, eax, cx); }, "0f b7 c1", "movzx eax,cx"},
	{"movsx eax,cl", [] { EmitMovExtendRegReg8(true, eax, cl); }, "0f be c1", "movsx eax,cl"},
	{"movsx dx,bl", [] { EmitMovExtendRegReg8(true, dx, bl); }, "66 0f be d3", "movsx dx,bl"},
	{"sete al", [] { EmitSetccReg(Cond::E, al); }, "0f 94 c0", "sete al"},
	{"setg bh", [] { EmitSetccReg(Cond::G, bh); }, "0f 9f c7", "setg bh"},
	{"cmove eax,ecx", [] { EmitCmovccRegReg(Cond::E, eax, ecx); }, "0f 44 c1", "cmove eax,ecx"},
	{"cmovl ecx,[eax]", [] { EmitCmovccRegMem(Cond::L, ecx, ptr32[eax]); }, "0f 4c 08", "cmovl ecx,DWORD PTR [eax]"},

	// processor identity and state
	{"cpuid", [] { EmitCpuid(); }, "0f a2", "cpuid"},
	{"fxsave [abs16]", [] { EmitFxsave(ptr[Abs16]); }, "0f ae 05 70 56 34 12", "fxsave ds:0x12345670"},
	{"fxrstor [eax]", [] { EmitFxrstor(ptr[eax]); }, "0f ae 08", "fxrstor [eax]"},
	{"ldmxcsr [eax]", [] { EmitLdmxcsr(ptr32[eax]); }, "0f ae 10", "ldmxcsr DWORD PTR [eax]"},
	{"stmxcsr [esp+4]", [] { EmitStmxcsr(ptr32[esp + 4]); }, "0f ae 5c 24 04", "stmxcsr DWORD PTR [esp+0x4]"},
	{"ret", [] { EmitRet(); }, "c3", "ret"},
	{"rdtsc", [] { EmitRdtsc(); }, "0f 31", "rdtsc"},
	{"xgetbv", [] { EmitXgetbv(); }, "0f 01 d0", "xgetbv"},
	{"imm64 sign-extended", [] { EmitImmediate(-2, 8); }, "fe ff ff ff ff ff ff ff", nullptr},

	// SIMD
	{"addps xmm1,xmm2", [] { EmitSimdOpRegReg(Simd::ADD.PS, xmm1, xmm2); }, "0f 58 ca", "addps xmm1,xmm2"},
	{"addsd xmm1,xmm2", [] { EmitSimdOpRegReg(Simd::ADD.SD, xmm1, xmm2); }, "f2 0f 58 ca", "addsd xmm1,xmm2"},
	{"pshufb xmm0,xmm1", [] { EmitSimdOpRegReg(Simd::PSHUFB, xmm0, xmm1); }, "66 0f 38 00 c1", "pshufb xmm0,xmm1"},
	{"pmulld xmm1,[eax]", [] { EmitSimdOpRegMem(Simd::PMULLD, xmm1, ptr128[eax]); }, "66 0f 38 40 08",
	 "pmulld xmm1,XMMWORD PTR [eax]"},
	{"psrlq xmm3,4", [] { SimdShiftImm(Simd::PSRLQ, xmm3, 4); }, "66 0f 73 d3 04", "psrlq xmm3,0x4"},
	{"psrldq xmm3,4", [] { SimdShiftImm(Simd::PSRLDQ, xmm3, 4); }, "66 0f 73 db 04", "psrldq xmm3,0x4"},
	{"pslldq xmm3,4", [] { SimdShiftImm(Simd::PSLLDQ, xmm3, 4); }, "66 0f 73 fb 04", "pslldq xmm3,0x4"},
	{"psrlq mm3,4", [] { SimdShiftImm(Simd::PSRLQ, mm3, 4); }, "0f 73 d3 04", "psrlq mm3,0x4"},
	{"psraw mm1,2", [] { SimdShiftImm(Simd::PSRAW, mm1, 2); }, "0f 71 e1 02", "psraw mm1,0x2"},
	{"pslld xmm2,7", [] { SimdShiftImm(Simd::PSLLD, xmm2, 7); }, "66 0f 72 f2 07", "pslld xmm2,0x7"},
	{"psrlq xmm1,xmm2", [] { EmitSimdShiftReg(Simd::PSRLQ, xmm1, xmm2); }, "66 0f d3 ca", "psrlq xmm1,xmm2"},
	{"psrlq mm1,mm2", [] { EmitSimdShiftReg(Simd::PSRLQ, mm1, mm2); }, "0f d3 ca", "psrlq mm1,mm2"},
	{"paddb mm0,mm1", [] { EmitSimdOpRegReg(Simd::PADDB, mm0, mm1); }, "0f fc c1", "paddb mm0,mm1"},
	{"movaps load abs16, unaligned object", [] { EmitMovapsLoad(Simd::MOVUPS, xmm1, ptr128[Abs16]); },
	 "0f 28 0d 70 56 34 12", "movaps xmm1,XMMWORD PTR ds:0x12345670"},
	{"movups load abs+4", [] { EmitMovapsLoad(Simd::MOVUPS, xmm1, ptr128[Abs4]); }, "0f 10 0d 74 56 34 12",
	 "movups xmm1,XMMWORD PTR ds:0x12345674"},
	{"movups load [eax]", [] { EmitMovapsLoad(Simd::MOVUPS, xmm1, ptr128[eax]); }, "0f 10 08",
	 "movups xmm1,XMMWORD PTR [eax]"},
	{"movaps load [eax], aligned object", [] { EmitMovapsLoad(Simd::MOVAPS, xmm1, ptr128[eax]); }, "0f 28 08",
	 "movaps xmm1,XMMWORD PTR [eax]"},
	{"movaps store [eax]", [] { EmitMovapsStore(Simd::MOVAPS, ptr128[eax], xmm1); }, "0f 29 08",
	 "movaps XMMWORD PTR [eax],xmm1"},
	{"movups store [eax]", [] { EmitMovapsStore(Simd::MOVUPS, ptr128[eax], xmm1); }, "0f 11 08",
	 "movups XMMWORD PTR [eax],xmm1"},
	{"movupd store abs16", [] { EmitMovapsStore(Simd::MOVUPD, ptr128[Abs16], xmm7); }, "66 0f 29 3d 70 56 34 12",
	 "movapd XMMWORD PTR ds:0x12345670,xmm7"},
	{"movaps xmm2,xmm2 is nothing", [] { EmitMovapsRegReg(Simd::MOVAPS, xmm2, xmm2); }, "", ""},
	{"movaps xmm1,xmm2", [] { EmitMovapsRegReg(Simd::MOVUPS, xmm1, xmm2); }, "0f 28 ca", "movaps xmm1,xmm2"},
	{"movapd xmm1,xmm2", [] { EmitMovapsRegReg(Simd::MOVAPD, xmm1, xmm2); }, "66 0f 28 ca", "movapd xmm1,xmm2"},
	{"movlps store", [] { EmitMovPairStore(Simd::MOVLPS, ptr64[eax], xmm1); }, "0f 13 08",
	 "movlps QWORD PTR [eax],xmm1"},
	{"movhps load", [] { EmitMovPairLoad(Simd::MOVHPS, xmm1, ptr64[eax]); }, "0f 16 08", "movhps xmm1,QWORD PTR [eax]"},
	{"movss store", [] { EmitMovPairStore(Simd::MOVSS, ptr32[eax], xmm1); }, "f3 0f 11 08",
	 "movss DWORD PTR [eax],xmm1"},
	{"pmovzxwd xmm1,[eax]", [] { EmitPmovExtendMem(false, PmovStep::WD, xmm1, ptr64[eax]); }, "66 0f 38 33 08",
	 "pmovzxwd xmm1,QWORD PTR [eax]"},
	{"pmovsxbd xmm1,[eax]", [] { EmitPmovExtendMem(true, PmovStep::BD, xmm1, ptr32[eax]); }, "66 0f 38 21 08",
	 "pmovsxbd xmm1,DWORD PTR [eax]"},
	{"pmovsxdq xmm1,xmm2", [] { EmitPmovsxdq(xmm1, xmm2); }, "66 0f 38 25 ca", "pmovsxdq xmm1,xmm2"},
	{"pextrw eax,xmm1,3", [] { EmitPextrw(eax, xmm1, 3); }, "66 0f c5 c1 03", "pextrw eax,xmm1,0x3"},
	{"pinsrw xmm1,eax,3", [] { EmitPinsrw(xmm1, eax, 3); }, "66 0f c4 c8 03", "pinsrw xmm1,eax,0x3"},
	{"pinsrd xmm1,eax,0", [] { EmitPinsrd(xmm1, eax); }, "66 0f 3a 22 c8 00", "pinsrd xmm1,eax,0x0"},
	{"pextrd ecx,xmm2,1", [] { EmitPextrd(ecx, xmm2, 1); }, "66 0f 3a 16 d1 01", "pextrd ecx,xmm2,0x1"},
	{"pshufw mm1,mm2,0x4e", [] { EmitPshufwSwapDwords(mm1, mm2); }, "0f 70 ca 4e", "pshufw mm1,mm2,0x4e"},
	{"cmpeqss xmm1,xmm2", [] { EmitCmpeqss(xmm1, xmm2); }, "f3 0f c2 ca 00", "cmpeqss xmm1,xmm2"},
	{"cmpltps xmm1,[eax]", [] { EmitSimdCompare(Simd::CMP.PS, SimdCmp::LT, xmm1, ptr128[eax]); }, "0f c2 08 01",
	 "cmpltps xmm1,XMMWORD PTR [eax]"},
	{"shufps xmm1,xmm2,0x1b", [] { EmitShufps(xmm1, xmm2, 0x1b); }, "0f c6 ca 1b", "shufps xmm1,xmm2,0x1b"},
	{"roundps xmm1,xmm2,1", [] { EmitSimdOpRegRegImm8(Simd::ROUNDPS, xmm1, xmm2, 1); }, "66 0f 3a 08 ca 01",
	 "roundps xmm1,xmm2,0x1"},
	{"pshufd via 66 form", [] { EmitSimdOp66RegRegImm8(Simd::PSHUFD, xmm1, xmm2, 0xe4); }, "66 0f 70 ca e4",
	 "pshufd xmm1,xmm2,0xe4"},
	{"movd xmm1,eax", [] { EmitMovdToXmm(xmm1, eax); }, "66 0f 6e c8", "movd xmm1,eax"},
	{"movd eax,xmm1", [] { EmitMovdFromXmm(eax, xmm1); }, "66 0f 7e c8", "movd eax,xmm1"},
	{"movq xmm1,[eax]", [] { EmitMovqLoad(xmm1, ptr64[eax]); }, "f3 0f 7e 08", "movq xmm1,QWORD PTR [eax]"},
	{"movq [eax],xmm1", [] { EmitMovqStore(ptr64[eax], xmm1); }, "66 0f d6 08", "movq QWORD PTR [eax],xmm1"},
	{"movq mm1,[eax]", [] { EmitMovqLoad(mm1, ptr64[eax]); }, "0f 6f 08", "movq mm1,QWORD PTR [eax]"},
	{"movq mm1,mm2", [] { EmitMovqRegReg(mm1, mm2); }, "0f 6f ca", "movq mm1,mm2"},
	{"movd mm1,eax", [] { EmitMovdToMmx(mm1, eax); }, "0f 6e c8", "movd mm1,eax"},
	{"movq2dq xmm1,mm2", [] { EmitMovq2dq(xmm1, mm2); }, "f3 0f d6 ca", "movq2dq xmm1,mm2"},
	{"movdq2q mm1,xmm2", [] { EmitMovdq2q(mm1, xmm2); }, "f2 0f d6 ca", "movdq2q mm1,xmm2"},
	{"movhlps xmm1,xmm2", [] { EmitMovhlps(xmm1, xmm2); }, "0f 12 ca", "movhlps xmm1,xmm2"},
	{"emms", [] { EmitEmms(); }, "0f 77", "emms"},
};

// Needs no set-up of its own; it exists to tie the ByteCase parameter to the test body below. Each
// row becomes a separate test, so one wrong encoding does not hide the others and a single row can
// be run by its name.
class ByteTable : public ::testing::TestWithParam<ByteCase>
{
};

// Compares bytes and not meaning, because one operation often has several valid encodings. Adding
// 1 to eax must give 83 c0 01, with a sign-extended byte, where 05 01 00 00 00 would do the same
// work; 0x1000 no longer fits a byte and does use the 05 form. The same holds for replaced
// instructions: an optimized LEA may come out as mov, add, shl or xor. Unlike lea and mov, the
// last three change the flags, so a different choice here can matter to surrounding code.
TEST_P(ByteTable, EncodesExactly)
{
	// A reference is enough, since the framework keeps the parameter alive while the test runs.
	const ByteCase& c = GetParam();
	// The row's function runs inside Emit, and the bytes it wrote are turned into text for the
	// comparison. Text makes a failure readable as two hex strings, and a row that emits nothing
	// compares equal to the empty string.
	EXPECT_EQ(Hex(Emit(c.emit)), c.hex);
}

// GoogleTest accepts only letters, digits and underscores in these suffixes and requires each to
// be unique within the suite. The first row, "[ebp] needs disp8" at index 0, becomes
// "0__ebp__needs_disp8".
std::string CaseName(const ::testing::TestParamInfo<ByteCase>& info)
{
	// The index keeps suffixes apart when the replacement below makes two names equal: "lea
	// ecx,[eax+4]" and "lea ecx,[eax*4]" both turn into "lea_ecx__eax_4_".
	std::string name = std::to_string(info.index) + "_";
	// isalnum is defined only for EOF and values that fit an unsigned char, so a plain char, which
	// may be negative, is converted first. Each rejected character becomes one underscore, and
	// runs of them are not merged.
	for (const char* p = info.param.name; *p; ++p)
		name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
	return name;
}

// ValuesIn copies the rows, and CaseName supplies the last part of each name, giving for example
// "Emitter/ByteTable.EncodesExactly/0__ebp__needs_disp8". Rows added to kCases are picked up here
// and by the objdump test without further registration.
INSTANTIATE_TEST_SUITE_P(Emitter, ByteTable, ::testing::ValuesIn(kCases), CaseName);

// objdump reads every case's bytes as the instructions the case names.
TEST(ByteTableDisassembly, MatchesObjdump)
{
	// The byte test only proves that output equals the table, and a mistake made in both would
	// pass it. Reading the same output with an independent disassembler closes that gap. All rows
	// share one test here, so a mismatch has to name its row.
	for (const ByteCase& c : kCases)
	{
		// Tested before anything is emitted. The 8-byte immediate is plain data that objdump would
		// read as unrelated instructions, so its row has null here. An empty string is not null
		// and goes on to the comparison.
		if (c.disasm == nullptr)
			continue;
		// Emits afresh instead of parsing the hex column, so objdump judges the emitter's real
		// output. The hex column is tied to that output by EncodesExactly.
		const Bytes bytes = Emit(c.emit);
		std::string text;
		// With no bytes there is nothing to hand to the disassembler. The text stays empty and
		// matches rows such as "shl eax,0", whose expected text is empty too.
		if (!bytes.empty())
		{
			// Instructions are joined in emission order, with the separator placed only before the
			// second and later ones. The bytes 89 c1 c1 e1 02 yield "mov ecx,eax; shl ecx,0x2", so
			// the split into instructions is checked along with their operands.
			for (const DisasmLine& line : Disassemble(bytes))
				text += (text.empty() ? "" : "; ") + line.Text;
		}
		// EXPECT lets the loop go on after a mismatch, so one run reports every differing row. The
		// comparison is literal and depends on objdump's spelling, such as "eax*1" for an unscaled
		// index and "0xffff" for -1 in a 16-bit compare.
		EXPECT_EQ(text, c.disasm) << c.name;
	}
}

} // namespace

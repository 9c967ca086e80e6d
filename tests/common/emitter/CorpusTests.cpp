// A generated corpus over every instruction family and SIMD opcode, with register pairs and the addressing
// forms, read back by objdump. Each item is one instruction; the test checks its mnemonic and operands
// against what the item asked for, and the whole listing against the expected text kept beside the test
// (corpus.expected: label, bytes, objdump's text; set TAVRI_EMITTER_UPDATE_CORPUS=1 to rewrite it after a deliberate
// change).

#include "EmitterTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

using namespace x86Emitter;
using namespace EmitterTest;

namespace
{

// Indexed by hardware register number, so the order is fixed. In the 8-bit table numbers 4 to 7
// are ah, ch, dh and bh, whereas the same numbers in the wider tables are the sp, bp, si and di
// registers.
const char* const kReg8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
const char* const kReg16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const kReg32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const char* const kMmx[] = {"mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7"};
const char* const kXmm[] = {"xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7"};
// Ordered by x86 condition code, 0 for "o" up to 15 for "g". AddFurtherGeneralPurpose casts the
// index straight to Cond, so a moved entry would pair a name with the wrong condition.
const char* const kCond[] = {"o", "no", "b", "ae", "e", "ne", "be", "a", "s", "ns", "p", "np", "l", "ge", "le", "g"};

// Register pairs that put every register in both positions.
const int kPairs[][2] = {{0, 1}, {1, 4}, {2, 7}, {3, 2}, {4, 5}, {5, 0}, {6, 3}, {7, 6}};

// Ties an address to the text expected for it. The text leaves out any size prefix, which
// OperandMatches tolerates.
struct AddressForm
{
	x86IndirectAddress address;
	const char* text; // as objdump prints it
};

// Picks the encodings that need special care. 127 and -128 still fit a signed byte displacement,
// while 128 needs four bytes. ebp as a base cannot go without a displacement, hence "+0x0"; an
// index without a base also carries one. esp cannot be an index, so eax + esp is expected with esp
// as the base. eax * 3 has no scale of its own and becomes eax+eax*2. The compare items in AddSimd
// index the first eight entries directly, so the table must not become shorter than that.
const AddressForm kAddresses[] = {
	{x86IndirectAddress(eax), "[eax]"},
	{x86IndirectAddress(ebp), "[ebp+0x0]"},
	{x86IndirectAddress(esp), "[esp]"},
	{esp + 8, "[esp+0x8]"},
	{ecx + 127, "[ecx+0x7f]"},
	{edx + 128, "[edx+0x80]"},
	{esi - 128, "[esi-0x80]"},
	{eax * 3, "[eax+eax*2]"},
	{edi * 2, "[edi*2+0x0]"},
	{ebx + ecx * 4 + 16, "[ebx+ecx*4+0x10]"},
	{ebp + esi * 8, "[ebp+esi*8+0x0]"},
	{eax + esp, "[esp+eax*1]"},
	{x86IndirectAddress(0x12345670), "ds:0x12345670"},
};

// Matches how objdump prints immediates: lower case with no zero padding, so 0x80 gives "0x80" and
// 5 gives "0x5".
std::string Hex8(u32 v)
{
	std::ostringstream s;
	s << "0x" << std::hex << v;
	return s.str();
}

// One requested instruction together with where its bytes landed. Offsets count from the start of
// the corpus, and each item begins where the previous one ended.
struct Item
{
	std::string label;
	std::string mnemonic;
	std::vector<std::string> operands;
	u32 offset;
	u32 size;
};

// Collects instructions back to back in one buffer and remembers what was asked for each, so that
// the disassembly can later be walked in step with the items.
class Corpus
{
public:
	// The buffer gets its full size of 1 MiB here and is not grown by Add, so the whole corpus has
	// to fit in it.
	Corpus() : m_code(1 << 20) {}

	// Runs emit before returning and does not keep it. That is why callers can pass lambdas that
	// capture loop variables by reference.
	void Add(std::string mnemonic, std::vector<std::string> operands, const std::function<void()>& emit)
	{
		// EmitPtr is the emitter's shared write position. Setting it on each call makes the item
		// independent of wherever earlier emitting left it.
		EmitPtr = m_code.data() + m_used;
		emit();
		// The size is simply how far emit moved EmitPtr. An emit that writes nothing gives 0,
		// which the test rejects.
		const u32 size = static_cast<u32>(EmitPtr - (m_code.data() + m_used));
		// Builds text such as "add eax,ecx": a space before the first operand and commas after
		// that. It has to happen before mnemonic and operands are moved into the item below.
		std::string label = mnemonic;
		for (size_t i = 0; i < operands.size(); ++i)
			label += (i ? "," : " ") + operands[i];
		m_items.push_back({label, std::move(mnemonic), std::move(operands), m_used, size});
		m_used += size;
	}

	const std::vector<Item>& Items() const { return m_items; }
	// Copies just the bytes written so far. The unused tail of the buffer would otherwise be
	// disassembled as extra instructions.
	Bytes Code() const { return Bytes(m_code.begin(), m_code.begin() + m_used); }

private:
	Bytes m_code;
	u32 m_used = 0;
	std::vector<Item> m_items;
};

// W is the operand size in bytes. Anything other than 1 or 2 falls through to the 32-bit names, so
// 4 is the only other sensible value.
template <int W>
const char* RegName(int id)
{
	return W == 1 ? kReg8[id] : W == 2 ? kReg16[id] : kReg32[id];
}

// Adds the families that exist in byte, word and dword sizes. BuildCorpus instantiates it for W of
// 1, 2 and 4, and the same tables and loops serve the three sizes.
template <int W>
void AddGeneralPurpose(Corpus& c)
{
	using Reg = x86Register<W>;
	using Mem = IndirectOperandOf<W>;
	// The position in each of these tables is cast to G1, G2 or G3, so the names must stay in the
	// order of the enum values. Empty strings mark slots that the loops below skip.
	static const char* const g1[] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};
	static const char* const g2[] = {"rol", "ror", "rcl", "rcr", "shl", "shr", "", "sar"};
	static const char* const g3[] = {"", "", "not", "neg", "mul", "imul", "div", "idiv"};

	for (int op = 0; op < 8; ++op)
	{
		const G1 f = static_cast<G1>(op);
		for (const auto& p : kPairs)
			c.Add(g1[op], {RegName<W>(p[0]), RegName<W>(p[1])}, [&] { EmitGroup1RegReg(f, Reg(p[0]), Reg(p[1])); });
		// Values on both sides of the sign-extended byte form: 1 and 0x7f fit it, 0x80 does not
		// because it would extend to a negative number, and 0x1234 needs more than a byte at any
		// width.
		const s32 imms[] = {1, 0x7f, 0x80, 0x1234};
		for (s32 imm : imms)
		{
			// Drops 0x1234 for byte registers, which cannot hold it. 0x80 stays, since it fits in
			// eight bits.
			if (W == 1 && imm > 0xff)
				continue;
			// Register 0 is the accumulator, for which x86 has separate short immediate encodings;
			// register 3 stands for the general form.
			for (int r : {0, 3})
				c.Add(g1[op], {RegName<W>(r), Hex8(imm)}, [&] { EmitGroup1RegImm(f, Reg(r), imm); });
		}
		// Stepping by 3 modulo 8 gives 0, 3, 6, 1, 4, 7, 2, 5 and then repeats, so the thirteen
		// addresses meet all eight registers without a full cross product.
		int r = 0;
		for (const AddressForm& a : kAddresses)
		{
			const Mem m(a.address);
			c.Add(g1[op], {a.text, "0x5"}, [&] { EmitGroup1MemImm(f, m, 5); });
			// The 5 above fits a sign-extended byte, and this value forces the full-width
			// immediate. W is tested with a plain if, so the lambda must still compile for the
			// byte size.
			if (W != 1)
				c.Add(g1[op], {a.text, "0x1234"}, [&] { EmitGroup1MemImm(f, m, 0x1234); });
			c.Add(g1[op], {RegName<W>(r), a.text}, [&] { EmitAluRegMem(f, Reg(r), m); });
			c.Add(g1[op], {a.text, RegName<W>(r)}, [&] { EmitAluMemReg(f, m, Reg(r)); });
			r = (r + 3) & 7;
		}
	}

	for (int op = 0; op < 8; ++op)
	{
		if (op == 6)
			continue;
		const G2 f = static_cast<G2>(op);
		for (int r = 0; r < 8; ++r)
		{
			// A shift by one has its own opcode with no immediate byte, and objdump prints its
			// count as "1". Counts held in an immediate byte are printed in hex, hence "0x5" on
			// the next item.
			c.Add(g2[op], {RegName<W>(r), "1"}, [&] { EmitGroup2Reg(f, Reg(r), 1); });
			c.Add(g2[op], {RegName<W>(r), "0x5"}, [&] { EmitGroup2Reg(f, Reg(r), 5); });
			c.Add(g2[op], {RegName<W>(r), "cl"}, [&] { EmitGroup2RegCL(f, Reg(r)); });
		}
		for (const AddressForm& a : kAddresses)
		{
			c.Add(g2[op], {a.text, "1"}, [&] { EmitGroup2Mem(f, Mem(a.address), 1); });
			c.Add(g2[op], {a.text, "0x3"}, [&] { EmitGroup2Mem(f, Mem(a.address), 3); });
		}
	}

	// Starts at 2 because the first two slots of g3 have no name; test is covered separately
	// below.
	for (int op = 2; op < 8; ++op)
	{
		const G3 f = static_cast<G3>(op);
		for (int r = 0; r < 8; ++r)
			c.Add(g3[op], {RegName<W>(r)}, [&] { EmitGroup3Reg(f, Reg(r)); });
		for (const AddressForm& a : kAddresses)
			c.Add(g3[op], {a.text}, [&] { EmitGroup3Mem(f, Mem(a.address)); });
	}

	for (int r = 0; r < 8; ++r)
	{
		c.Add("inc", {RegName<W>(r)}, [&] { EmitIncDec(IncDec::INC, Reg(r)); });
		c.Add("dec", {RegName<W>(r)}, [&] { EmitIncDec(IncDec::DEC, Reg(r)); });
		c.Add("test", {RegName<W>(r), "0x41"}, [&] { EmitTestImm(Reg(r), 0x41); });
		c.Add("mov", {RegName<W>(r), "0x42"}, [&] { EmitMovRegImm(Reg(r), 0x42); });
		// Loading zero is expected to come out as xor of the register with itself, not as a mov.
		// Unlike mov, xor changes the flags, so callers of EmitMovRegImm see that difference.
		c.Add("xor", {RegName<W>(r), RegName<W>(r)}, [&] { EmitMovRegImm(Reg(r), 0); });
	}
	for (const auto& p : kPairs)
	{
		c.Add("test", {RegName<W>(p[0]), RegName<W>(p[1])}, [&] { EmitTestRegReg(Reg(p[0]), Reg(p[1])); });
		c.Add("mov", {RegName<W>(p[0]), RegName<W>(p[1])}, [&] { EmitMovRegReg(Reg(p[0]), Reg(p[1])); });
	}
	int r = 1;
	for (const AddressForm& a : kAddresses)
	{
		const Mem m(a.address);
		c.Add("test", {a.text, "0x41"}, [&] { EmitTestMemImm(m, 0x41); });
		c.Add("mov", {a.text, "0x42"}, [&] { EmitMovMemImm(m, 0x42); });
		// Register 0 with an absolute address takes the moffs form, which objdump prints without a size.
		for (int reg : {0, r})
		{
			if (reg == 0 && r == 0)
				continue;
			c.Add("mov", {RegName<W>(reg), a.text}, [&] { EmitMovRegMem(Reg(reg), m); });
			c.Add("mov", {a.text, RegName<W>(reg)}, [&] { EmitMovMemReg(m, Reg(reg)); });
		}
		r = (r + 3) & 7;
		// There is no byte form of shld. r has already advanced, so this item uses the register
		// after the one used by the mov items above. The helper takes no count here and must emit
		// 1, printed as "0x1" because it is an immediate byte.
		if (W != 1)
			c.Add("shld", {a.text, RegName<W>(r), "0x1"}, [&] { EmitShiftDoubleImm(m, Reg(r)); });
	}
}

// Adds instructions whose operand sizes are fixed or mixed, which therefore do not fit the width
// template.
void AddFurtherGeneralPurpose(Corpus& c)
{
	for (const auto& p : kPairs)
	{
		const x86Reg32 d(p[0]), s(p[1]);
		c.Add("bsr", {kReg32[p[0]], kReg32[p[1]]}, [&] { EmitBsr(d, s); });
		c.Add("movzx", {kReg32[p[0]], kReg16[p[1]]}, [&] { EmitMovExtendRegReg16(false, d, x86Reg16(p[1])); });
		c.Add("movsx", {kReg32[p[0]], kReg16[p[1]]}, [&] { EmitMovExtendRegReg16(true, d, x86Reg16(p[1])); });
		c.Add("movzx", {kReg32[p[0]], kReg8[p[1]]}, [&] { EmitMovExtendRegReg8(false, d, x86Reg8(p[1])); });
		c.Add("movsx", {kReg16[p[0]], kReg8[p[1]]}, [&] { EmitMovExtendRegReg8(true, x86Reg16(p[0]), x86Reg8(p[1])); });
	}
	for (int r = 0; r < 8; ++r)
	{
		// The bytes are only handed to the disassembler in this test, so jumps, calls and returns
		// need no valid target.
		c.Add("jmp", {kReg32[r]}, [&] { EmitJmpReg(x86Reg32(r)); });
		c.Add("push", {kReg32[r]}, [&] { EmitPush(x86Reg32(r)); });
		c.Add("pop", {kReg32[r]}, [&] { EmitPop(x86Reg32(r)); });
	}
	for (int cc = 0; cc < 16; ++cc)
	{
		const Cond k = static_cast<Cond>(cc);
		for (const auto& p : kPairs)
		{
			// The first members of kPairs run from 0 to 7, so each condition is tried with all
			// eight byte registers, ah to bh included.
			c.Add(std::string("set") + kCond[cc], {kReg8[p[0]]}, [&] { EmitSetccReg(k, x86Reg8(p[0])); });
			c.Add(std::string("cmov") + kCond[cc], {kReg32[p[0]], kReg32[p[1]]},
				  [&] { EmitCmovccRegReg(k, x86Reg32(p[0]), x86Reg32(p[1])); });
		}
		c.Add(std::string("cmov") + kCond[cc], {"ecx", "[eax]"}, [&] { EmitCmovccRegMem(k, ecx, ptr32[eax]); });
	}
	// A step of 5 visits 2, 7, 4, 1, 6, 3, 0, 5 before repeating, again reaching all eight
	// registers.
	int r = 2;
	for (const AddressForm& a : kAddresses)
	{
		const IndirectOperand m(a.address);
		const x86Reg32 reg(r);
		c.Add("lea", {kReg32[r], a.text}, [&] { EmitLea(reg, m); });
		// The 8-bit and 16-bit sources ask for the same operand text. OperandMatches ignores the
		// size prefix, so a wrong source width shows up in the comparison with corpus.expected,
		// not in the operand check.
		c.Add("movzx", {kReg32[r], a.text}, [&] { EmitMovExtendReg8Mem(false, reg, m); });
		c.Add("movsx", {kReg16[r], a.text}, [&] { EmitMovExtendReg8Mem(true, x86Reg16(r), m); });
		c.Add("movzx", {kReg32[r], a.text}, [&] { EmitMovExtendReg16Mem(false, reg, m); });
		c.Add("movsx", {kReg32[r], a.text}, [&] { EmitMovExtendReg16Mem(true, reg, m); });
		c.Add("cmovge", {kReg32[r], a.text}, [&] { EmitCmovccRegMem(Cond::GE, reg, m); });
		c.Add("call", {a.text}, [&] { EmitCallMem(m); });
		c.Add("jmp", {a.text}, [&] { EmitJmpMem(m); });
		c.Add("fxsave", {a.text}, [&] { EmitFxsave(m); });
		c.Add("fxrstor", {a.text}, [&] { EmitFxrstor(m); });
		c.Add("ldmxcsr", {a.text}, [&] { EmitLdmxcsr(m); });
		c.Add("stmxcsr", {a.text}, [&] { EmitStmxcsr(m); });
		r = (r + 5) & 7;
	}
	c.Add("cpuid", {}, [] { EmitCpuid(); });
	c.Add("rdtsc", {}, [] { EmitRdtsc(); });
	c.Add("xgetbv", {}, [] { EmitXgetbv(); });
	c.Add("emms", {}, [] { EmitEmms(); });
	c.Add("ret", {}, [] { EmitRet(); });
}

// ---- SIMD -------------------------------------------------------------------------------------------------

struct NamedOp
{
	std::string name;
	SimdOpcode op;
	bool mmx; // also has an MMX form
};

// Lists the operations that take a destination and a source with no immediate. AddSimd turns each
// entry into register and memory items for xmm, and for mm as well where mmx is set.
std::vector<NamedOp> SimdTable()
{
	using namespace Simd;
	std::vector<NamedOp> t;
	// Expands a base name into its packed and scalar forms: "add" gives addps, addpd, addss and
	// addsd, each with the matching opcode.
	auto four = [&](const std::string& base, const SimdFourVariants& v)
	{
		t.push_back({base + "ps", v.PS, false});
		t.push_back({base + "pd", v.PD, false});
		t.push_back({base + "ss", v.SS, false});
		t.push_back({base + "sd", v.SD, false});
	};
	four("add", ADD);
	four("sub", SUB);
	four("mul", MUL);
	four("div", DIV);
	four("min", MIN);
	four("max", MAX);
	four("sqrt", SQRT);
	// rsqrt and rcp are spelled out here because they exist only in single precision, so the
	// four-way expansion does not suit them.
	t.insert(t.end(), {
						  {"rsqrtps", RSQRT.PS, false},   {"rsqrtss", RSQRT.SS, false},
						  {"rcpps", RCP.PS, false},       {"rcpss", RCP.SS, false},
						  {"haddps", HADDPS, false},      {"haddpd", HADDPD, false},
						  {"comiss", COMISS, false},      {"comisd", COMISD, false},
						  {"ucomiss", UCOMISS, false},    {"ucomisd", UCOMISD, false},
						  {"ptest", PTEST, false},        {"xorps", XORPS, false},
						  {"xorpd", XORPD, false},        {"andnps", ANDNPS, false},
						  {"andnpd", ANDNPD, false},      {"andps", ANDPS, false},
						  {"andpd", ANDPD, false},        {"orps", ORPS, false},
						  {"orpd", ORPD, false},          {"pand", PAND, true},
						  {"pandn", PANDN, true},         {"por", POR, true},
						  {"pxor", PXOR, true},           {"paddb", PADDB, true},
						  {"paddw", PADDW, true},         {"paddd", PADDD, true},
						  {"paddq", PADDQ, true},         {"paddsb", PADDSB, true},
						  {"paddsw", PADDSW, true},       {"paddusb", PADDUSB, true},
						  {"paddusw", PADDUSW, true},     {"psubb", PSUBB, true},
						  {"psubw", PSUBW, true},         {"psubd", PSUBD, true},
						  {"psubq", PSUBQ, true},         {"psubsb", PSUBSB, true},
						  {"psubsw", PSUBSW, true},       {"psubusb", PSUBUSB, true},
						  {"psubusw", PSUBUSW, true},     {"pmullw", PMULLW, true},
						  {"pmulhw", PMULHW, true},       {"pmulhuw", PMULHUW, true},
						  {"pmuludq", PMULUDQ, true},     {"pmaddwd", PMADDWD, true},
						  {"pmulhrsw", PMULHRSW, true},   {"pmulld", PMULLD, false},
						  {"pmuldq", PMULDQ, false},      {"pabsb", PABSB, true},
						  {"pabsw", PABSW, true},         {"pabsd", PABSD, true},
						  {"psignb", PSIGNB, true},       {"psignw", PSIGNW, true},
						  {"psignd", PSIGND, true},       {"pcmpeqb", PCMPEQB, true},
						  {"pcmpeqw", PCMPEQW, true},     {"pcmpeqd", PCMPEQD, true},
						  {"pcmpgtb", PCMPGTB, true},     {"pcmpgtw", PCMPGTW, true},
						  {"pcmpgtd", PCMPGTD, true},     {"pminub", PMINUB, true},
						  {"pminsw", PMINSW, true},       {"pminsb", PMINSB, false},
						  {"pminsd", PMINSD, false},      {"pminuw", PMINUW, false},
						  {"pminud", PMINUD, false},      {"pmaxub", PMAXUB, true},
						  {"pmaxsw", PMAXSW, true},       {"pmaxsb", PMAXSB, false},
						  {"pmaxsd", PMAXSD, false},      {"pmaxuw", PMAXUW, false},
						  {"pmaxud", PMAXUD, false},      {"pshufb", PSHUFB, true},
						  {"punpcklbw", PUNPCKLBW, true}, {"punpcklwd", PUNPCKLWD, true},
						  {"punpckldq", PUNPCKLDQ, true}, {"punpcklqdq", PUNPCKLQDQ, false},
						  {"punpckhbw", PUNPCKHBW, true}, {"punpckhwd", PUNPCKHWD, true},
						  {"punpckhdq", PUNPCKHDQ, true}, {"punpckhqdq", PUNPCKHQDQ, false},
						  {"packsswb", PACKSSWB, true},   {"packssdw", PACKSSDW, true},
						  {"packuswb", PACKUSWB, true},   {"packusdw", PACKUSDW, false},
						  {"unpcklps", UNPCKLPS, false},  {"unpcklpd", UNPCKLPD, false},
						  {"unpckhps", UNPCKHPS, false},  {"unpckhpd", UNPCKHPD, false},
						  {"blendvps", BLENDVPS, false},  {"blendvpd", BLENDVPD, false},
						  {"pmovsxbw", PMOVSXBW, false},  {"pmovsxbd", PMOVSXBD, false},
						  {"pmovsxbq", PMOVSXBQ, false},  {"pmovsxwd", PMOVSXWD, false},
						  {"pmovsxwq", PMOVSXWQ, false},  {"pmovsxdq", PMOVSXDQ, false},
						  {"pmovzxbw", PMOVZXBW, false},  {"pmovzxbd", PMOVZXBD, false},
						  {"pmovzxbq", PMOVZXBQ, false},  {"pmovzxwd", PMOVZXWD, false},
						  {"pmovzxwq", PMOVZXWQ, false},  {"pmovzxdq", PMOVZXDQ, false},
						  {"movsldup", MOVSLDUP, false},  {"movshdup", MOVSHDUP, false},
						  {"cvtdq2ps", CVTDQ2PS, false},  {"cvttps2dq", CVTTPS2DQ, false},
						  {"cvtps2dq", CVTPS2DQ, false},
					  });
	return t;
}

// Forms with a trailing immediate byte.
std::vector<NamedOp> SimdImmTable()
{
	using namespace Simd;
	// In this table mmx means the entry is tried with mm registers instead of xmm, not in addition
	// to them: pshufw has no xmm form.
	return {
		{"roundps", ROUNDPS, false}, {"roundpd", ROUNDPD, false},   {"roundss", ROUNDSS, false},
		{"roundsd", ROUNDSD, false}, {"dpps", DPPS, false},         {"dppd", DPPD, false},
		{"blendps", BLENDPS, false}, {"blendpd", BLENDPD, false},   {"pshufd", PSHUFD, false},
		{"pshuflw", PSHUFLW, false}, {"pshufhw", PSHUFHW, false},   {"shufps", SHUFPS, false},
		{"pshufw", PSHUFW, true},    {"insertps", INSERTPS, false},
	};
}

void AddSimd(Corpus& c)
{
	for (const NamedOp& n : SimdTable())
	{
		// BLENDVPS/BLENDVPD read their mask from xmm0, which objdump shows as a third operand.
		const bool blendv = n.name.rfind("blendv", 0) == 0;
		// Appends the implicit mask operand where needed, so blendvps on registers 0 and 1 expects
		// xmm0,xmm1,xmm0. Without it the operand count would differ from objdump's and the item
		// would fail.
		auto ops = [&](const char* a, const char* b)
		{
			std::vector<std::string> v{a, b};
			if (blendv)
				v.push_back("xmm0");
			return v;
		};
		for (const auto& p : kPairs)
		{
			const SimdOpcode op = n.op;
			c.Add(n.name, ops(kXmm[p[0]], kXmm[p[1]]), [&] { EmitSimdOpRegReg(op, x86RegXMM(p[0]), x86RegXMM(p[1])); });
			if (n.mmx)
				c.Add(n.name, {kMmx[p[0]], kMmx[p[1]]},
					  [&] { EmitSimdOpRegReg(op, x86RegMMX(p[0]), x86RegMMX(p[1])); });
		}
		int r = 3;
		for (const AddressForm& a : kAddresses)
		{
			const SimdOpcode op = n.op;
			c.Add(n.name, ops(kXmm[r], a.text),
				  [&] { EmitSimdOpRegMem(op, x86RegXMM(r), IndirectOperand(a.address)); });
			if (n.mmx)
				c.Add(n.name, {kMmx[r], a.text},
					  [&] { EmitSimdOpRegMem(op, x86RegMMX(r), IndirectOperand(a.address)); });
			r = (r + 5) & 7;
		}
	}

	for (const NamedOp& n : SimdImmTable())
	{
		const SimdOpcode op = n.op;
		for (const auto& p : kPairs)
		{
			if (n.mmx)
				c.Add(n.name, {kMmx[p[0]], kMmx[p[1]], "0x1b"},
					  [&] { EmitSimdOpRegRegImm8(op, x86RegMMX(p[0]), x86RegMMX(p[1]), 0x1b); });
			else
				c.Add(n.name, {kXmm[p[0]], kXmm[p[1]], "0x1b"},
					  [&] { EmitSimdOpRegRegImm8(op, x86RegXMM(p[0]), x86RegXMM(p[1]), 0x1b); });
		}
		// The memory items use an xmm destination, so the MMX-only pshufw is left out of them.
		if (!n.mmx)
			for (const AddressForm& a : kAddresses)
				c.Add(n.name, {"xmm6", a.text, "0x1b"},
					  [&] { EmitSimdOpRegMemImm8(op, xmm6, IndirectOperand(a.address), 0x1b); });
	}
	// shufps was already added through the generic immediate helper; this covers the dedicated
	// EmitShufps entry point.
	for (const AddressForm& a : kAddresses)
		c.Add("shufps", {"xmm2", a.text, "0xe4"}, [&] { EmitShufps(xmm2, IndirectOperand(a.address), 0xe4); });

	// objdump folds the predicate byte into the mnemonic, so it appears in the name and not as a
	// third operand. The order must follow the SimdCmp values, because the index is cast to that
	// type.
	static const char* const preds[] = {"eq", "lt", "le", "unord", "neq", "nlt", "nle", "ord"};
	static const char* const variants[] = {"ps", "pd", "ss", "sd"};
	const SimdOpcode cmps[] = {Simd::CMP.PS, Simd::CMP.PD, Simd::CMP.SS, Simd::CMP.SD};
	for (int v = 0; v < 4; ++v)
		for (int pr = 0; pr < 8; ++pr)
		{
			// For v = 2 and pr = 1 the name is cmpltss. The pair is {1, 4}, giving xmm1,xmm4, and
			// the memory item uses xmm4 with the second address, [ebp+0x0].
			const std::string name = std::string("cmp") + preds[pr] + variants[v];
			const auto& p = kPairs[pr];
			c.Add(name, {kXmm[p[0]], kXmm[p[1]]},
				  [&] { EmitSimdCompare(cmps[v], static_cast<SimdCmp>(pr), x86RegXMM(p[0]), x86RegXMM(p[1])); });
			const AddressForm& a = kAddresses[pr];
			c.Add(name, {kXmm[p[1]], a.text},
				  [&]
				  { EmitSimdCompare(cmps[v], static_cast<SimdCmp>(pr), x86RegXMM(p[1]), IndirectOperand(a.address)); });
		}

	struct ShiftName
	{
		const char* name;
		SimdShift shift;
	};
	// There is no psraq here because SSE2 and MMX have no arithmetic right shift for quadwords.
	const ShiftName shifts[] = {
		{"psraw", Simd::PSRAW}, {"psrad", Simd::PSRAD}, {"psrlw", Simd::PSRLW}, {"psrld", Simd::PSRLD},
		{"psrlq", Simd::PSRLQ}, {"psllw", Simd::PSLLW}, {"pslld", Simd::PSLLD}, {"psllq", Simd::PSLLQ},
	};
	for (const ShiftName& s : shifts)
	{
		for (int r = 0; r < 8; ++r)
		{
			// The immediate and register-count forms use different opcodes, so both are tried,
			// each with xmm and mm registers.
			c.Add(s.name, {kXmm[r], "0x7"}, [&] { SimdShiftImm(s.shift, x86RegXMM(r), 7); });
			c.Add(s.name, {kMmx[r], "0x7"}, [&] { SimdShiftImm(s.shift, x86RegMMX(r), 7); });
		}
		for (const auto& p : kPairs)
		{
			c.Add(s.name, {kXmm[p[0]], kXmm[p[1]]},
				  [&] { EmitSimdShiftReg(s.shift, x86RegXMM(p[0]), x86RegXMM(p[1])); });
			c.Add(s.name, {kMmx[p[0]], kMmx[p[1]]},
				  [&] { EmitSimdShiftReg(s.shift, x86RegMMX(p[0]), x86RegMMX(p[1])); });
		}
		for (const AddressForm& a : kAddresses)
			c.Add(s.name, {"xmm5", a.text}, [&] { EmitSimdShiftMem(s.shift, xmm5, IndirectOperand(a.address)); });
	}
	for (int r = 0; r < 8; ++r)
	{
		// These shift the whole register by bytes. They exist only for xmm and only with an
		// immediate count, so they stay out of the loop above.
		c.Add("psrldq", {kXmm[r], "0x4"}, [&] { SimdShiftImm(Simd::PSRLDQ, x86RegXMM(r), 4); });
		c.Add("pslldq", {kXmm[r], "0x4"}, [&] { SimdShiftImm(Simd::PSLLDQ, x86RegXMM(r), 4); });
	}

	for (const auto& p : kPairs)
	{
		const x86RegXMM x(p[0]), y(p[1]);
		const x86Reg32 g(p[1]);
		// The general register takes the second number of the pair in both directions, so extracts
		// list it first and inserts list it second.
		c.Add("pextrw", {kReg32[p[1]], kXmm[p[0]], "0x3"}, [&] { EmitPextrw(g, x, 3); });
		c.Add("pinsrw", {kXmm[p[0]], kReg32[p[1]], "0x3"}, [&] { EmitPinsrw(x, g, 3); });
		// Called without an index, the helper is expected to use lane 0.
		c.Add("pinsrd", {kXmm[p[0]], kReg32[p[1]], "0x0"}, [&] { EmitPinsrd(x, g); });
		c.Add("pinsrb", {kXmm[p[0]], kReg32[p[1]], "0x9"}, [&] { EmitPinsrb(x, g, 9); });
		c.Add("pextrd", {kReg32[p[1]], kXmm[p[0]], "0x2"}, [&] { EmitPextrd(g, x, 2); });
		c.Add("pextrb", {kReg32[p[1]], kXmm[p[0]], "0xf"}, [&] { EmitPextrb(g, x, 15); });
		// The caller passes no immediate, so the expected 0x4e is what is being tested. In binary
		// it is 01 00 11 10, which picks source words 2, 3, 0, 1 and so exchanges the two dwords.
		c.Add("pshufw", {kMmx[p[0]], kMmx[p[1]], "0x4e"},
			  [&] { EmitPshufwSwapDwords(x86RegMMX(p[0]), x86RegMMX(p[1])); });
		c.Add("pmovsxdq", {kXmm[p[0]], kXmm[p[1]]}, [&] { EmitPmovsxdq(x, y); });
		c.Add("cmpeqss", {kXmm[p[0]], kXmm[p[1]]}, [&] { EmitCmpeqss(x, y); });
		c.Add("shufps", {kXmm[p[0]], kXmm[p[1]], "0x1b"}, [&] { EmitShufps(x, y, 0x1b); });
		// Asks for MOVUPS but expects movaps. Alignment has no meaning between registers, so the
		// helper is expected to choose the aligned opcode.
		c.Add("movaps", {kXmm[p[0]], kXmm[p[1]]}, [&] { EmitMovapsRegReg(Simd::MOVUPS, x, y); });
		c.Add("movapd", {kXmm[p[0]], kXmm[p[1]]}, [&] { EmitMovapsRegReg(Simd::MOVAPD, x, y); });
		c.Add("movd", {kXmm[p[0]], kReg32[p[1]]}, [&] { EmitMovdToXmm(x, g); });
		c.Add("movd", {kReg32[p[1]], kXmm[p[0]]}, [&] { EmitMovdFromXmm(g, x); });
		c.Add("movmskps", {kReg32[p[1]], kXmm[p[0]]}, [&] { EmitMovmskps(g, x); });
		c.Add("movhlps", {kXmm[p[0]], kXmm[p[1]]}, [&] { EmitSimdOpRegReg(Simd::MOVHLPS, x, y); });
		c.Add("movlhps", {kXmm[p[0]], kXmm[p[1]]}, [&] { EmitSimdOpRegReg(Simd::MOVLHPS, x, y); });
	}

	// Source and destination element sizes, in the order of PmovStep since the index is cast to
	// it. With s = 3 the names are pmovsxwd and pmovzxwd.
	static const char* const steps[] = {"bw", "bd", "bq", "wd", "wq", "dq"};
	int r = 1;
	for (const AddressForm& a : kAddresses)
	{
		const IndirectOperand m(a.address);
		const x86RegXMM x(r);
		// Only an absolute address has alignment that is known when emitting. The one in
		// kAddresses, 0x12345670, is a multiple of 16, so the unaligned moves below are expected
		// as aligned ones for it and stay unaligned for register-based addresses. The flag looks
		// only at IsAbsolute, so it relies on absolute entries in that table being multiples of
		// 16.
		const bool aligned = m.IsAbsolute();
		for (int s = 0; s < 6; ++s)
		{
			c.Add(std::string("pmovsx") + steps[s], {kXmm[r], a.text},
				  [&] { EmitPmovExtendMem(true, static_cast<PmovStep>(s), x, m); });
			c.Add(std::string("pmovzx") + steps[s], {kXmm[r], a.text},
				  [&] { EmitPmovExtendMem(false, static_cast<PmovStep>(s), x, m); });
		}
		c.Add("movaps", {kXmm[r], a.text}, [&] { EmitMovapsLoad(Simd::MOVAPS, x, m); });
		c.Add(aligned ? "movaps" : "movups", {kXmm[r], a.text}, [&] { EmitMovapsLoad(Simd::MOVUPS, x, m); });
		c.Add("movaps", {a.text, kXmm[r]}, [&] { EmitMovapsStore(Simd::MOVAPS, m, x); });
		c.Add(aligned ? "movaps" : "movups", {a.text, kXmm[r]}, [&] { EmitMovapsStore(Simd::MOVUPS, m, x); });
		c.Add("movapd", {kXmm[r], a.text}, [&] { EmitMovapsLoad(Simd::MOVAPD, x, m); });
		c.Add(aligned ? "movapd" : "movupd", {a.text, kXmm[r]}, [&] { EmitMovapsStore(Simd::MOVUPD, m, x); });
		c.Add("movlps", {kXmm[r], a.text}, [&] { EmitMovPairLoad(Simd::MOVLPS, x, m); });
		c.Add("movlps", {a.text, kXmm[r]}, [&] { EmitMovPairStore(Simd::MOVLPS, m, x); });
		c.Add("movhps", {kXmm[r], a.text}, [&] { EmitMovPairLoad(Simd::MOVHPS, x, m); });
		c.Add("movhps", {a.text, kXmm[r]}, [&] { EmitMovPairStore(Simd::MOVHPS, m, x); });
		c.Add("movss", {kXmm[r], a.text}, [&] { EmitMovPairLoad(Simd::MOVSS, x, m); });
		c.Add("movss", {a.text, kXmm[r]}, [&] { EmitMovPairStore(Simd::MOVSS, m, x); });
		c.Add("movsd", {kXmm[r], a.text}, [&] { EmitMovPairLoad(Simd::MOVSD, x, m); });
		c.Add("movsd", {a.text, kXmm[r]}, [&] { EmitMovPairStore(Simd::MOVSD, m, x); });
		c.Add("movd", {kXmm[r], a.text}, [&] { EmitMovdLoad(x, m); });
		c.Add("movd", {a.text, kXmm[r]}, [&] { EmitMovdStore(m, x); });
		c.Add("movq", {kXmm[r], a.text}, [&] { EmitMovqLoad(x, m); });
		c.Add("movq", {a.text, kXmm[r]}, [&] { EmitMovqStore(m, x); });
		c.Add("movq", {kMmx[r], a.text}, [&] { EmitMovqLoad(x86RegMMX(r), m); });
		c.Add("movq", {a.text, kMmx[r]}, [&] { EmitMovqStore(m, x86RegMMX(r)); });
		// This is a store, so objdump prints the memory operand first, although the helper takes
		// the xmm register first.
		c.Add("extractps", {a.text, kXmm[r], "0x2"}, [&] { EmitSimdOpRegMemImm8(Simd::EXTRACTPS, x, m, 2); });
		r = (r + 3) & 7;
	}
}

// The order of these calls fixes the item offsets and the line order of corpus.expected.
// Reordering them changes the listing even when the encodings are the same.
Corpus BuildCorpus()
{
	Corpus c;
	AddGeneralPurpose<1>(c);
	AddGeneralPurpose<2>(c);
	AddGeneralPurpose<4>(c);
	AddFurtherGeneralPurpose(c);
	AddSimd(c);
	return c;
}

// Splits "add eax,ecx" into eax and ecx, and returns nothing for a bare mnemonic such as "cpuid".
// Only the first space separates, so a prefix as in "DWORD PTR [eax]" stays within its operand.
// The text needs exactly one space after the mnemonic, or the first operand would begin with a
// blank.
std::vector<std::string> SplitOperands(const std::string& text)
{
	std::vector<std::string> ops;
	const size_t space = text.find(' ');
	if (space == std::string::npos)
		return ops;
	std::string rest = text.substr(space + 1);
	size_t start = 0;
	while (true)
	{
		const size_t comma = rest.find(',', start);
		// For the last operand comma is npos, which makes the count very large, and substr then
		// stops at the end of the string.
		ops.push_back(rest.substr(start, comma - start));
		if (comma == std::string::npos)
			break;
		start = comma + 1;
	}
	return ops;
}

// Registers and immediates must match exactly; a memory operand need only end with the expected
// text, so "DWORD PTR [eax]" satisfies "[eax]". Allowing suffixes for registers would let "eax"
// pass as "ax".
bool OperandMatches(const std::string& actual, const std::string& expected)
{
	if (actual == expected)
		return true;
	const bool memory = expected[0] == '[' || expected.rfind("ds:", 0) == 0;
	return memory && actual.size() >= expected.size() &&
		   actual.compare(actual.size() - expected.size(), expected.size(), expected) == 0;
}

// Walks items and disassembled lines together, checks position first and text second, and builds
// the listing on the way. Position failures stop the test, because later lines could no longer be
// matched to their items.
TEST(EmitterCorpus, ObjdumpReadsEveryItemAsAsked)
{
	const Corpus corpus = BuildCorpus();
	const Bytes code = corpus.Code();
	const std::vector<DisasmLine> lines = Disassemble(code);

	std::string listing;
	size_t li = 0;
	int mismatches = 0;
	for (const Item& item : corpus.Items())
	{
		ASSERT_GT(item.size, 0u) << item.label;
		ASSERT_LT(li, lines.size()) << item.label;
		const DisasmLine& line = lines[li++];
		ASSERT_EQ(line.Offset, item.offset) << item.label << " is not where objdump starts an instruction";
		// li already points at the next line, whose offset must be exactly where this item ends.
		// That catches an item that decodes as two instructions or swallows bytes of the next. The
		// last line has no successor to compare with.
		ASSERT_TRUE(li == lines.size() || lines[li].Offset == item.offset + item.size)
			<< item.label << " is not exactly one instruction: " << line.Text;

		const std::string mnemonic = line.Text.substr(0, line.Text.find(' '));
		const std::vector<std::string> ops = SplitOperands(line.Text);
		bool ok = mnemonic == item.mnemonic && ops.size() == item.operands.size();
		for (size_t i = 0; ok && i < ops.size(); ++i)
			ok = OperandMatches(ops[i], item.operands[i]);
		// Only the first 40 mismatches are printed, but counting goes on, so the check after the
		// loop reports the full number.
		if (!ok && ++mismatches <= 40)
			ADD_FAILURE() << "asked for \"" << item.label << "\", objdump reads \"" << line.Text << "\"";
		// Stores what objdump really printed, size prefixes included, so the saved listing is
		// stricter than the operand check above.
		listing += item.label + "\t" + Hex(Bytes(code.begin() + item.offset, code.begin() + item.offset + item.size)) +
				   "\t" + line.Text + "\n";
	}
	EXPECT_EQ(li, lines.size());
	EXPECT_EQ(mismatches, 0);

	const std::string path = std::string(EMITTER_TEST_DATA_DIR) + "/corpus.expected";
	// Only a value starting with '1' triggers the rewrite. Failed position checks return before
	// this point, but text mismatches do not, so the file is still written when some were
	// reported; look at those before keeping it.
	if (const char* update = std::getenv("TAVRI_EMITTER_UPDATE_CORPUS"); update && *update == '1')
	{
		std::ofstream(path, std::ios::binary) << listing;
		return;
	}
	std::ifstream in(path, std::ios::binary);
	ASSERT_TRUE(in.good()) << "missing " << path;
	std::stringstream expected;
	expected << in.rdbuf();
	// Compare line by line so that a failure names the first differing item.
	std::istringstream a(expected.str()), b(listing);
	std::string la, lb;
	int line = 0;
	while (true)
	{
		// Both streams are read on each pass so they stay in step. If one side ends early its
		// string is left empty and differs from the other side's line, so missing lines fail as
		// well.
		const bool ga = static_cast<bool>(std::getline(a, la));
		const bool gb = static_cast<bool>(std::getline(b, lb));
		++line;
		if (!ga && !gb)
			break;
		ASSERT_EQ(lb, la) << "corpus line " << line;
	}
	// Guards against a table or loop quietly losing most of its items. The rewrite path returns
	// earlier and does not reach this check.
	EXPECT_GT(corpus.Items().size(), 3000u);
}

} // namespace

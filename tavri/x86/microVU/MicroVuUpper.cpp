// The upper (FMAC) op emitters: ADD, SUB, MUL, MAX, MINI with their broadcast, I, Q and ACC forms, the multiply-
// accumulates, the conversions, ABS, CLIP, the outer products and NOP.

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuOps.h"

namespace
{
enum class FmacOp : int
{
	Add = 0,
	Sub = 1,
	Mul = 2,
	Max = 3,
	Min = 4,
	AddI = 5,
};

using Kind = MicroFmacKind;

bool FullDest(const MicroVuState& mvu)
{
	return MicroField::dest(mvu.code) == 15;
}

// Flag-producing FMAC ops report their status and MAC write to the flag scan.
void ReportsFlags(MicroVuState& mvu)
{
	mvu.curState().flags |= 8;
}

void emitFmacOp(MicroVuState& mvu, int pass, Kind kind, FmacOp op, bool toAcc, int clampMask)
{
	(void)clampMask;
	const bool noFlags = op == FmacOp::Max || op == FmacOp::Min;
	switch (pass)
	{
		case PassAnalyse: microVuAnalyseFmac(mvu, kind, toAcc, noFlags); break;
		case PassFlagScan:
			if (!noFlags)
				ReportsFlags(mvu);
			break;
		default: break;
	}
}

void emitFmacMulAdd(MicroVuState& mvu, int pass, Kind kind, int clampMask)
{
	(void)clampMask;
	switch (pass)
	{
		case PassAnalyse: microVuAnalyseFmac(mvu, kind, false, false); break;
		case PassFlagScan: ReportsFlags(mvu); break;
		default: break;
	}
}

void emitFmacMulSub(MicroVuState& mvu, int pass, Kind kind)
{
	switch (pass)
	{
		case PassAnalyse: microVuAnalyseFmac(mvu, kind, false, false); break;
		case PassFlagScan: ReportsFlags(mvu); break;
		default: break;
	}
}

void emitFmacMulAccumulate(MicroVuState& mvu, int pass, Kind kind, bool subtract, int clampMask)
{
	(void)subtract;
	(void)clampMask;
	switch (pass)
	{
		case PassAnalyse: microVuAnalyseFmac(mvu, kind, true, false); break;
		case PassFlagScan: ReportsFlags(mvu); break;
		default: break;
	}
}

// ITOF, FTOI and ABS: fs read and ft written under dest, no flags.
void AnalyseConversion(MicroVuState& mvu)
{
	const u32 dest = MicroField::dest(mvu.code);
	microVuReadVfUpper(mvu, MicroField::fs(mvu.code), dest, false);
	microVuWriteVfUpper(mvu, MicroField::ft(mvu.code), dest);
}

void emitConversion(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseConversion(mvu);
}

// OPMULA and OPMSUB: the register-form FMAC analysis done inline.
void AnalyseOuterProduct(MicroVuState& mvu, bool writesFd)
{
	const u32 dest = MicroField::dest(mvu.code);
	mvu.pair().doStatus = 1;
	microVuReadVfUpper(mvu, MicroField::fs(mvu.code), dest, false);
	microVuReadVfUpper(mvu, MicroField::ft(mvu.code), dest, true);
	if (writesFd)
		microVuWriteVfUpper(mvu, MicroField::fd(mvu.code), dest);
}
} // namespace

// clang-format off
#define MVU_FMAC_BC(NAME, OP, ACC, CLAMP)                                                                              \
	void mVU_##NAME##x(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::Broadcast, OP, ACC, CLAMP); }       \
	void mVU_##NAME##y(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::Broadcast, OP, ACC, CLAMP); }       \
	void mVU_##NAME##z(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::Broadcast, OP, ACC, CLAMP); }       \
	void mVU_##NAME##w(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::Broadcast, OP, ACC, CLAMP); }
#define MVU_FMAC(NAME, KIND, OP, ACC, CLAMP)                                                                           \
	void mVU_##NAME(MicroVuState& mvu, int pass) { emitFmacOp(mvu, pass, Kind::KIND, OP, ACC, CLAMP); }

MVU_FMAC_BC(ADD, FmacOp::Add, false, 0)
MVU_FMAC_BC(SUB, FmacOp::Sub, false, FullDest(mvu) ? 3 : 0)
MVU_FMAC_BC(MUL, FmacOp::Mul, false, FullDest(mvu) ? 3 : 2)
MVU_FMAC_BC(MAX, FmacOp::Max, false, 0)
MVU_FMAC_BC(MINI, FmacOp::Min, false, 0)
MVU_FMAC_BC(ADDA, FmacOp::Add, true, 0)
MVU_FMAC_BC(SUBA, FmacOp::Sub, true, 0)
MVU_FMAC_BC(MULA, FmacOp::Mul, true, 2)

MVU_FMAC(ADDq, Q, FmacOp::Add, false, 0)
MVU_FMAC(ADD, Register, FmacOp::Add, false, 0)
MVU_FMAC(ADDi, I, FmacOp::AddI, false, 0)
MVU_FMAC(SUBq, Q, FmacOp::Sub, false, FullDest(mvu) ? 3 : 0)
MVU_FMAC(SUBi, I, FmacOp::Sub, false, FullDest(mvu) ? 3 : 0)
MVU_FMAC(SUB, Register, FmacOp::Sub, false, FullDest(mvu) ? 3 : 0)
MVU_FMAC(MULq, Q, FmacOp::Mul, false, FullDest(mvu) ? 3 : 2)
MVU_FMAC(MULi, I, FmacOp::Mul, false, FullDest(mvu) ? 3 : 2)
MVU_FMAC(MUL, Register, FmacOp::Mul, false, FullDest(mvu) ? 3 : 2)
MVU_FMAC(MAXi, I, FmacOp::Max, false, 0)
MVU_FMAC(MAX, Register, FmacOp::Max, false, 0)
MVU_FMAC(MINIi, I, FmacOp::Min, false, 0)
MVU_FMAC(MINI, Register, FmacOp::Min, false, 0)
MVU_FMAC(ADDAq, Q, FmacOp::Add, true, 0)
MVU_FMAC(ADDAi, I, FmacOp::Add, true, 0)
MVU_FMAC(ADDA, Register, FmacOp::Add, true, 0)
MVU_FMAC(SUBAq, Q, FmacOp::Sub, true, 0)
MVU_FMAC(SUBAi, I, FmacOp::Sub, true, 0)
MVU_FMAC(SUBA, Register, FmacOp::Sub, true, 0)
MVU_FMAC(MULAq, Q, FmacOp::Mul, true, 0)
MVU_FMAC(MULAi, I, FmacOp::Mul, true, 0)
MVU_FMAC(MULA, Register, FmacOp::Mul, true, 0)

void mVU_MADDx(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Broadcast, 2); }
void mVU_MADDy(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Broadcast, 2); }
void mVU_MADDz(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Broadcast, 2); }
void mVU_MADDw(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Broadcast, mvu.cop2Macro ? 7 : 2); }
void mVU_MADDq(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Q, 0); }
void mVU_MADDi(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::I, 0); }
void mVU_MADD(MicroVuState& mvu, int pass) { emitFmacMulAdd(mvu, pass, Kind::Register, 0); }

void mVU_MSUBx(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Broadcast); }
void mVU_MSUBy(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Broadcast); }
void mVU_MSUBz(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Broadcast); }
void mVU_MSUBw(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Broadcast); }
void mVU_MSUBq(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Q); }
void mVU_MSUBi(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::I); }
void mVU_MSUB(MicroVuState& mvu, int pass) { emitFmacMulSub(mvu, pass, Kind::Register); }

void mVU_MADDAx(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, false, 2); }
void mVU_MADDAy(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, false, 2); }
void mVU_MADDAz(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, false, 2); }
void mVU_MADDAw(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, false, 2); }
void mVU_MADDAq(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Q, false, 0); }
void mVU_MADDAi(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::I, false, 0); }
void mVU_MADDA(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Register, false, 0); }
void mVU_MSUBAx(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, true, 0); }
void mVU_MSUBAy(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, true, 0); }
void mVU_MSUBAz(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, true, 0); }
void mVU_MSUBAw(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Broadcast, true, 0); }
void mVU_MSUBAq(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Q, true, 0); }
void mVU_MSUBAi(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::I, true, 0); }
void mVU_MSUBA(MicroVuState& mvu, int pass) { emitFmacMulAccumulate(mvu, pass, Kind::Register, true, 0); }

void mVU_ITOF0(MicroVuState& mvu, int pass) { emitConversion(mvu, pass); }
void mVU_ITOF4(MicroVuState& mvu, int pass) { emitConversion(mvu, pass); }
void mVU_ITOF12(MicroVuState& mvu, int pass) { emitConversion(mvu, pass); }
void mVU_ITOF15(MicroVuState& mvu, int pass) { emitConversion(mvu, pass); }
void mVU_FTOI0(MicroVuState& mvu, int pass) { emitConversion(mvu, pass); }
void mVU_FTOI4(MicroVuState& mvu, int pass) { emitConversion(mvu, pass); }
void mVU_FTOI12(MicroVuState& mvu, int pass) { emitConversion(mvu, pass); }
void mVU_FTOI15(MicroVuState& mvu, int pass) { emitConversion(mvu, pass); }
void mVU_ABS(MicroVuState& mvu, int pass) { emitConversion(mvu, pass); }
// clang-format on

void mVU_CLIP(MicroVuState& mvu, int pass)
{
	if (pass != PassAnalyse)
		return;
	microVuReadVfUpper(mvu, MicroField::fs(mvu.code), MicroField::dest(mvu.code), false);
	microVuReadVfUpper(mvu, MicroField::ft(mvu.code), 1, true);
	mvu.pair().doClip = 1;
}

void mVU_OPMULA(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseOuterProduct(mvu, false);
	else if (pass == PassFlagScan)
		ReportsFlags(mvu);
}

void mVU_OPMSUB(MicroVuState& mvu, int pass)
{
	if (pass == PassAnalyse)
		AnalyseOuterProduct(mvu, true);
	else if (pass == PassFlagScan)
		ReportsFlags(mvu);
}

void mVU_NOP(MicroVuState&, int) {}

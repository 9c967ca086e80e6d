#pragma once

// Operations whose bodies are not written yet: they do nothing until their family header replaces them.

template <int U>
void vuOp_ADDx()
{
}
template <int U>
void vuOp_ADDy()
{
}
template <int U>
void vuOp_ADDz()
{
}
template <int U>
void vuOp_ADDw()
{
}
template <int U>
void vuOp_SUBx()
{
}
template <int U>
void vuOp_SUBy()
{
}
template <int U>
void vuOp_SUBz()
{
}
template <int U>
void vuOp_SUBw()
{
}
template <int U>
void vuOp_MADDx()
{
}
template <int U>
void vuOp_MADDy()
{
}
template <int U>
void vuOp_MADDz()
{
}
template <int U>
void vuOp_MADDw()
{
}
template <int U>
void vuOp_MSUBx()
{
}
template <int U>
void vuOp_MSUBy()
{
}
template <int U>
void vuOp_MSUBz()
{
}
template <int U>
void vuOp_MSUBw()
{
}
template <int U>
void vuOp_MAXx()
{
}
template <int U>
void vuOp_MAXy()
{
}
template <int U>
void vuOp_MAXz()
{
}
template <int U>
void vuOp_MAXw()
{
}
template <int U>
void vuOp_MINIx()
{
}
template <int U>
void vuOp_MINIy()
{
}
template <int U>
void vuOp_MINIz()
{
}
template <int U>
void vuOp_MINIw()
{
}
template <int U>
void vuOp_MULx()
{
}
template <int U>
void vuOp_MULy()
{
}
template <int U>
void vuOp_MULz()
{
}
template <int U>
void vuOp_MULw()
{
}
template <int U>
void vuOp_MULq()
{
}
template <int U>
void vuOp_MAXi()
{
}
template <int U>
void vuOp_MULi()
{
}
template <int U>
void vuOp_MINIi()
{
}
template <int U>
void vuOp_ADDq()
{
}
template <int U>
void vuOp_MADDq()
{
}
template <int U>
void vuOp_ADDi()
{
}
template <int U>
void vuOp_MADDi()
{
}
template <int U>
void vuOp_SUBq()
{
}
template <int U>
void vuOp_MSUBq()
{
}
template <int U>
void vuOp_SUBi()
{
}
template <int U>
void vuOp_MSUBi()
{
}
template <int U>
void vuOp_ADD()
{
}
template <int U>
void vuOp_MADD()
{
}
template <int U>
void vuOp_MUL()
{
}
template <int U>
void vuOp_MAX()
{
}
template <int U>
void vuOp_SUB()
{
}
template <int U>
void vuOp_MSUB()
{
}
template <int U>
void vuOp_OPMSUB()
{
}
template <int U>
void vuOp_MINI()
{
}
template <int U>
void vuOp_ADDAx()
{
}
template <int U>
void vuOp_ADDAy()
{
}
template <int U>
void vuOp_ADDAz()
{
}
template <int U>
void vuOp_ADDAw()
{
}
template <int U>
void vuOp_SUBAx()
{
}
template <int U>
void vuOp_SUBAy()
{
}
template <int U>
void vuOp_SUBAz()
{
}
template <int U>
void vuOp_SUBAw()
{
}
template <int U>
void vuOp_MADDAx()
{
}
template <int U>
void vuOp_MADDAy()
{
}
template <int U>
void vuOp_MADDAz()
{
}
template <int U>
void vuOp_MADDAw()
{
}
template <int U>
void vuOp_MSUBAx()
{
}
template <int U>
void vuOp_MSUBAy()
{
}
template <int U>
void vuOp_MSUBAz()
{
}
template <int U>
void vuOp_MSUBAw()
{
}
template <int U>
void vuOp_ITOF0()
{
}
template <int U>
void vuOp_ITOF4()
{
}
template <int U>
void vuOp_ITOF12()
{
}
template <int U>
void vuOp_ITOF15()
{
}
template <int U>
void vuOp_FTOI0()
{
}
template <int U>
void vuOp_FTOI4()
{
}
template <int U>
void vuOp_FTOI12()
{
}
template <int U>
void vuOp_FTOI15()
{
}
template <int U>
void vuOp_MULAx()
{
}
template <int U>
void vuOp_MULAy()
{
}
template <int U>
void vuOp_MULAz()
{
}
template <int U>
void vuOp_MULAw()
{
}
template <int U>
void vuOp_MULAq()
{
}
template <int U>
void vuOp_ABS()
{
}
template <int U>
void vuOp_MULAi()
{
}
template <int U>
void vuOp_CLIP()
{
}
template <int U>
void vuOp_ADDAq()
{
}
template <int U>
void vuOp_MADDAq()
{
}
template <int U>
void vuOp_ADDAi()
{
}
template <int U>
void vuOp_MADDAi()
{
}
template <int U>
void vuOp_SUBAq()
{
}
template <int U>
void vuOp_MSUBAq()
{
}
template <int U>
void vuOp_SUBAi()
{
}
template <int U>
void vuOp_MSUBAi()
{
}
template <int U>
void vuOp_ADDA()
{
}
template <int U>
void vuOp_MADDA()
{
}
template <int U>
void vuOp_MULA()
{
}
template <int U>
void vuOp_SUBA()
{
}
template <int U>
void vuOp_MSUBA()
{
}
template <int U>
void vuOp_OPMULA()
{
}
template <int U>
void vuOp_NOP()
{
}
template <int U>
void vuOp_LQ()
{
}
template <int U>
void vuOp_SQ()
{
}
template <int U>
void vuOp_ILW()
{
}
template <int U>
void vuOp_ISW()
{
}
template <int U>
void vuOp_IADDIU()
{
}
template <int U>
void vuOp_ISUBIU()
{
}
template <int U>
void vuOp_FCEQ()
{
}
template <int U>
void vuOp_FCSET()
{
}
template <int U>
void vuOp_FCAND()
{
}
template <int U>
void vuOp_FCOR()
{
}
template <int U>
void vuOp_FSEQ()
{
}
template <int U>
void vuOp_FSSET()
{
}
template <int U>
void vuOp_FSAND()
{
}
template <int U>
void vuOp_FSOR()
{
}
template <int U>
void vuOp_FMEQ()
{
}
template <int U>
void vuOp_FMAND()
{
}
template <int U>
void vuOp_FMOR()
{
}
template <int U>
void vuOp_FCGET()
{
}
template <int U>
void vuOp_B()
{
}
template <int U>
void vuOp_BAL()
{
}
template <int U>
void vuOp_JR()
{
}
template <int U>
void vuOp_JALR()
{
}
template <int U>
void vuOp_IBEQ()
{
}
template <int U>
void vuOp_IBNE()
{
}
template <int U>
void vuOp_IBLTZ()
{
}
template <int U>
void vuOp_IBGTZ()
{
}
template <int U>
void vuOp_IBLEZ()
{
}
template <int U>
void vuOp_IBGEZ()
{
}
template <int U>
void vuOp_IADD()
{
}
template <int U>
void vuOp_ISUB()
{
}
template <int U>
void vuOp_IADDI()
{
}
template <int U>
void vuOp_IAND()
{
}
template <int U>
void vuOp_IOR()
{
}
template <int U>
void vuOp_MOVE()
{
}
template <int U>
void vuOp_MR32()
{
}
template <int U>
void vuOp_LQI()
{
}
template <int U>
void vuOp_SQI()
{
}
template <int U>
void vuOp_LQD()
{
}
template <int U>
void vuOp_SQD()
{
}
template <int U>
void vuOp_DIV()
{
}
template <int U>
void vuOp_SQRT()
{
}
template <int U>
void vuOp_RSQRT()
{
}
template <int U>
void vuOp_WAITQ()
{
}
template <int U>
void vuOp_MTIR()
{
}
template <int U>
void vuOp_MFIR()
{
}
template <int U>
void vuOp_ILWR()
{
}
template <int U>
void vuOp_ISWR()
{
}
template <int U>
void vuOp_RNEXT()
{
}
template <int U>
void vuOp_RGET()
{
}
template <int U>
void vuOp_RINIT()
{
}
template <int U>
void vuOp_RXOR()
{
}
template <int U>
void vuOp_MFP()
{
}
template <int U>
void vuOp_XTOP()
{
}
template <int U>
void vuOp_XITOP()
{
}
template <int U>
void vuOp_XGKICK()
{
}
template <int U>
void vuOp_ESADD()
{
}
template <int U>
void vuOp_ERSADD()
{
}
template <int U>
void vuOp_ELENG()
{
}
template <int U>
void vuOp_ERLENG()
{
}
template <int U>
void vuOp_EATANxy()
{
}
template <int U>
void vuOp_EATANxz()
{
}
template <int U>
void vuOp_ESUM()
{
}
template <int U>
void vuOp_ESQRT()
{
}
template <int U>
void vuOp_ERSQRT()
{
}
template <int U>
void vuOp_ERCPR()
{
}
template <int U>
void vuOp_WAITP()
{
}
template <int U>
void vuOp_ESIN()
{
}
template <int U>
void vuOp_EATAN()
{
}
template <int U>
void vuOp_EEXP()
{
}

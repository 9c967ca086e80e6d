#pragma once

// Operations whose bodies are not written yet: they do nothing until their family header replaces them.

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

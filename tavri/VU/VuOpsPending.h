#pragma once

// Operations whose bodies are not written yet: they do nothing until their family header replaces them.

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

/*
 * Builds the EE fault objects: the base constructor snapshots the register file and stores the
 * message that address errors compose, and FormatMessage prefixes the live pc.
 */
#include "Memory/R5900Exceptions.h"

BaseR5900Exception::BaseR5900Exception(const wxString& message) : cpuState(cpuRegs)
{
	m_message = message;
}

wxString BaseR5900Exception::FormatMessage() const
{
	return wxString::Format(L"(EE pc:%8.8X) ", cpuRegs.pc) + Message();
}

R5900Exception::BaseAddressError::BaseAddressError(const wxChar* text, u32 address, bool onWrite)
	: BaseR5900Exception(wxString::Format(L"%ls, addr=0x%x [%ls]", text, address, onWrite ? L"store" : L"load")),
	  Address(address), OnWrite(onWrite)
{
}

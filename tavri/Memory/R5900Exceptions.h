#pragma once

// Host exception objects that describe EE guest-memory faults: a TLB miss and an address error, each with
// the faulting address, whether it was a store, a message and a copy of the whole EE register file taken
// when the object was built. They are not Exception::BaseExceptions: the CPU engines catch them around the
// run loop, keep a clone and rethrow it through the object's own virtual Rethrow.

#include "EE/R5900.h"

#include <wx/string.h>

namespace Exception
{
class Ps2Generic
{
public:
	virtual ~Ps2Generic() = default;
	virtual u32 GetPc() const = 0;
	virtual bool IsDelaySlot() const = 0;
	virtual wxString Message() const { return m_message; }
	[[noreturn]] virtual void Rethrow() const = 0;
	virtual Ps2Generic* Clone() const = 0;

protected:
	Ps2Generic() = default;
	Ps2Generic(const Ps2Generic&) = default;
	Ps2Generic& operator=(const Ps2Generic&) = default;

	wxString m_message;
};
} // namespace Exception

class BaseR5900Exception : public Exception::Ps2Generic
{
public:
	// The register file as it was when the fault was built.
	EeRegisters cpuState;

	u32 GetPc() const override { return cpuState.pc; }
	bool IsDelaySlot() const override { return cpuState.branch != 0; }
	[[noreturn]] void Rethrow() const override { throw *this; }
	BaseR5900Exception* Clone() const override { return new BaseR5900Exception(*this); }

	// "(EE pc:%8.8X) " with the live pc (not the snapshot's), then the message.
	wxString FormatMessage() const;

protected:
	explicit BaseR5900Exception(const wxString& message);
};

namespace R5900Exception
{
class BaseAddressError : public BaseR5900Exception
{
public:
	u32 Address;
	bool OnWrite;

	[[noreturn]] void Rethrow() const override { throw *this; }
	BaseAddressError* Clone() const override { return new BaseAddressError(*this); }

protected:
	// Message: text, then ", addr=0x%x [store]" or "[load]".
	BaseAddressError(const wxChar* text, u32 address, bool onWrite);
};

class TLBMiss final : public BaseAddressError
{
public:
	TLBMiss(u32 address, bool onWrite) : BaseAddressError(L"TLB Miss", address, onWrite) {}

	[[noreturn]] void Rethrow() const override { throw *this; }
	TLBMiss* Clone() const override { return new TLBMiss(*this); }
};

// Rethrown or cloned, an address error is a BaseAddressError with the same message, snapshot and address.
class AddressError final : public BaseAddressError
{
public:
	AddressError(u32 address, bool onWrite) : BaseAddressError(L"Address error", address, onWrite) {}
};
} // namespace R5900Exception

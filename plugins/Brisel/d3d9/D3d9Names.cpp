// How the call log writes Direct3D values: by their SDK names where they have one, so that a log reads like the
// calls that made it.

#include "D3d9Internal.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace
{
// The value is a plain u32 so that constants of different Direct3D enums can share one table type
// and one lookup. Only the pointer to the name is kept, so names must be string literals or live
// as long.
struct Named
{
	u32 value;
	const char* name;
};

// Scans linearly, so tables need no order and the first of two equal values would win. A value
// without an entry gives nullptr, which leaves the fallback text to the caller.
template <size_t N>
const char* Find(const Named (&table)[N], u32 value)
{
	for (const Named& n : table)
		if (n.value == value)
			return n.name;
	return nullptr;
}

// Pads to eight digits, so 255 becomes 0x000000FF. The ten characters and their terminator fit the
// buffer.
std::string Hex(u32 value)
{
	char text[16];
	std::snprintf(text, sizeof(text), "0x%08X", value);
	return text;
}

// Falls back to the decimal number, so a value missing from a table stays readable in the log: a
// blend of 11, which Blends does not list, is written as "11".
template <size_t N>
std::string NameOr(const Named (&table)[N], u32 value)
{
	const char* name = Find(table, value);
	return name ? std::string(name) : std::to_string(value);
}

// Holds the same formats as the switch in D3d9BytesPerTexel. A new format needs an entry in both,
// or it is logged as D3DFMT_? or gets a size of 0.
constexpr Named Formats[] = {
	{D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"},   {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
	{D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"}, {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"},
	{D3DFMT_G16R16, "D3DFMT_G16R16"},     {D3DFMT_D24S8, "D3DFMT_D24S8"},
	{D3DFMT_L16, "D3DFMT_L16"},           {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F"},
	{D3DFMT_R32F, "D3DFMT_R32F"},         {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
};

constexpr Named Blends[] = {
	{D3DBLEND_ZERO, "D3DBLEND_ZERO"},
	{D3DBLEND_ONE, "D3DBLEND_ONE"},
	{D3DBLEND_SRCALPHA, "D3DBLEND_SRCALPHA"},
	{D3DBLEND_INVSRCALPHA, "D3DBLEND_INVSRCALPHA"},
	{D3DBLEND_DESTALPHA, "D3DBLEND_DESTALPHA"},
	{D3DBLEND_INVDESTALPHA, "D3DBLEND_INVDESTALPHA"},
	{D3DBLEND_BLENDFACTOR, "D3DBLEND_BLENDFACTOR"},
	{D3DBLEND_INVBLENDFACTOR, "D3DBLEND_INVBLENDFACTOR"},
};

constexpr Named BlendOps[] = {
	{D3DBLENDOP_ADD, "D3DBLENDOP_ADD"},
	{D3DBLENDOP_SUBTRACT, "D3DBLENDOP_SUBTRACT"},
	{D3DBLENDOP_REVSUBTRACT, "D3DBLENDOP_REVSUBTRACT"},
	{D3DBLENDOP_MIN, "D3DBLENDOP_MIN"},
	{D3DBLENDOP_MAX, "D3DBLENDOP_MAX"},
};

constexpr Named Compares[] = {
	{D3DCMP_NEVER, "D3DCMP_NEVER"},
	{D3DCMP_LESS, "D3DCMP_LESS"},
	{D3DCMP_EQUAL, "D3DCMP_EQUAL"},
	{D3DCMP_LESSEQUAL, "D3DCMP_LESSEQUAL"},
	{D3DCMP_GREATER, "D3DCMP_GREATER"},
	{D3DCMP_NOTEQUAL, "D3DCMP_NOTEQUAL"},
	{D3DCMP_GREATEREQUAL, "D3DCMP_GREATEREQUAL"},
	{D3DCMP_ALWAYS, "D3DCMP_ALWAYS"},
};

constexpr Named StencilOps[] = {
	{D3DSTENCILOP_KEEP, "D3DSTENCILOP_KEEP"},       {D3DSTENCILOP_ZERO, "D3DSTENCILOP_ZERO"},
	{D3DSTENCILOP_REPLACE, "D3DSTENCILOP_REPLACE"}, {D3DSTENCILOP_INCRSAT, "D3DSTENCILOP_INCRSAT"},
	{D3DSTENCILOP_DECRSAT, "D3DSTENCILOP_DECRSAT"}, {D3DSTENCILOP_INVERT, "D3DSTENCILOP_INVERT"},
	{D3DSTENCILOP_INCR, "D3DSTENCILOP_INCR"},       {D3DSTENCILOP_DECR, "D3DSTENCILOP_DECR"},
};

constexpr Named FillModes[] = {
	{D3DFILL_POINT, "D3DFILL_POINT"},
	{D3DFILL_WIREFRAME, "D3DFILL_WIREFRAME"},
	{D3DFILL_SOLID, "D3DFILL_SOLID"},
};

constexpr Named CullModes[] = {
	{D3DCULL_NONE, "D3DCULL_NONE"},
	{D3DCULL_CW, "D3DCULL_CW"},
	{D3DCULL_CCW, "D3DCULL_CCW"},
};

// Other modes are logged by number; D3DTADDRESS_MIRROR, for example, comes out as "2".
constexpr Named Addresses[] = {
	{D3DTADDRESS_WRAP, "D3DTADDRESS_WRAP"},
	{D3DTADDRESS_CLAMP, "D3DTADDRESS_CLAMP"},
};

constexpr Named Filters[] = {
	{D3DTEXF_NONE, "D3DTEXF_NONE"},
	{D3DTEXF_POINT, "D3DTEXF_POINT"},
	{D3DTEXF_LINEAR, "D3DTEXF_LINEAR"},
};

// Selects how D3d9RenderStateText writes a state's DWORD. A new enumerator needs a case in the
// switch there, or the text after the comma stays empty.
enum class Shown
{
	Number,
	Bool,
	Hex,
	Float,
	Blend,
	BlendOp,
	Compare,
	StencilOp,
	Fill,
	Cull,
};

struct RenderStateName
{
	D3DRENDERSTATETYPE state;
	const char* name;
	Shown shown;
};

// Pairs each state with the way its value reads best: masks and colours in hex, enums through
// their own table. D3DRS_ZENABLE is a number rather than a Bool because it also accepts a third
// value, D3DZB_USEW. The order is free, as the lookup goes by state.
constexpr RenderStateName RenderStates[] = {
	{D3DRS_ZENABLE, "D3DRS_ZENABLE", Shown::Number},
	{D3DRS_FILLMODE, "D3DRS_FILLMODE", Shown::Fill},
	{D3DRS_ZWRITEENABLE, "D3DRS_ZWRITEENABLE", Shown::Bool},
	{D3DRS_ALPHATESTENABLE, "D3DRS_ALPHATESTENABLE", Shown::Bool},
	{D3DRS_SRCBLEND, "D3DRS_SRCBLEND", Shown::Blend},
	{D3DRS_DESTBLEND, "D3DRS_DESTBLEND", Shown::Blend},
	{D3DRS_CULLMODE, "D3DRS_CULLMODE", Shown::Cull},
	{D3DRS_ZFUNC, "D3DRS_ZFUNC", Shown::Compare},
	{D3DRS_ALPHAREF, "D3DRS_ALPHAREF", Shown::Hex},
	{D3DRS_ALPHAFUNC, "D3DRS_ALPHAFUNC", Shown::Compare},
	{D3DRS_ALPHABLENDENABLE, "D3DRS_ALPHABLENDENABLE", Shown::Bool},
	{D3DRS_SPECULARENABLE, "D3DRS_SPECULARENABLE", Shown::Bool},
	{D3DRS_STENCILENABLE, "D3DRS_STENCILENABLE", Shown::Bool},
	{D3DRS_STENCILFAIL, "D3DRS_STENCILFAIL", Shown::StencilOp},
	{D3DRS_STENCILZFAIL, "D3DRS_STENCILZFAIL", Shown::StencilOp},
	{D3DRS_STENCILPASS, "D3DRS_STENCILPASS", Shown::StencilOp},
	{D3DRS_STENCILFUNC, "D3DRS_STENCILFUNC", Shown::Compare},
	{D3DRS_STENCILREF, "D3DRS_STENCILREF", Shown::Hex},
	{D3DRS_STENCILMASK, "D3DRS_STENCILMASK", Shown::Hex},
	{D3DRS_STENCILWRITEMASK, "D3DRS_STENCILWRITEMASK", Shown::Hex},
	{D3DRS_LIGHTING, "D3DRS_LIGHTING", Shown::Bool},
	{D3DRS_CLIPPLANEENABLE, "D3DRS_CLIPPLANEENABLE", Shown::Hex},
	{D3DRS_POINTSIZE, "D3DRS_POINTSIZE", Shown::Float},
	{D3DRS_POINTSCALEENABLE, "D3DRS_POINTSCALEENABLE", Shown::Bool},
	{D3DRS_COLORWRITEENABLE, "D3DRS_COLORWRITEENABLE", Shown::Hex},
	{D3DRS_BLENDOP, "D3DRS_BLENDOP", Shown::BlendOp},
	{D3DRS_SCISSORTESTENABLE, "D3DRS_SCISSORTESTENABLE", Shown::Bool},
	{D3DRS_COLORWRITEENABLE1, "D3DRS_COLORWRITEENABLE1", Shown::Hex},
	{D3DRS_BLENDFACTOR, "D3DRS_BLENDFACTOR", Shown::Hex},
	{D3DRS_DEPTHBIAS, "D3DRS_DEPTHBIAS", Shown::Float},
	{D3DRS_SEPARATEALPHABLENDENABLE, "D3DRS_SEPARATEALPHABLENDENABLE", Shown::Bool},
	{D3DRS_SRCBLENDALPHA, "D3DRS_SRCBLENDALPHA", Shown::Blend},
	{D3DRS_DESTBLENDALPHA, "D3DRS_DESTBLENDALPHA", Shown::Blend},
	{D3DRS_BLENDOPALPHA, "D3DRS_BLENDOPALPHA", Shown::BlendOp},
};
} // namespace

const char* D3d9FormatName(D3DFORMAT format)
{
	// The result is never null, but all unlisted formats share one text, so their number is lost.
	const char* name = Find(Formats, format);
	return name ? name : "D3DFMT_?";
}

const char* D3d9PoolName(D3DPOOL pool)
{
	switch (pool)
	{
		case D3DPOOL_DEFAULT: return "D3DPOOL_DEFAULT";
		case D3DPOOL_MANAGED: return "D3DPOOL_MANAGED";
		case D3DPOOL_SYSTEMMEM: return "D3DPOOL_SYSTEMMEM";
	}
	return "D3DPOOL_?";
}

namespace
{
// Joins the names of the set bits with bars, in the order of the list and not of the bits. With
// the usage names, 0x208 gives "WRITEONLY|DYNAMIC" and 0x401 gives "RENDERTARGET|0x00000400".
std::string Flags(DWORD value, std::initializer_list<Named> names)
{
	std::string text;
	for (const Named& n : names)
		if (value & n.value)
		{
			text += text.empty() ? "" : "|";
			text += n.name;
			// Named bits are taken out, so what is left after the loop is exactly the bits that no
			// name covers.
			value &= ~n.value;
		}
	if (value != 0)
		text += (text.empty() ? "" : "|") + Hex(value);
	// Without any flag the text would be empty and the argument would vanish from the log line, so
	// it reads "0".
	return text.empty() ? "0" : text;
}
} // namespace

std::string D3d9UsageName(DWORD usage)
{
	return Flags(usage, {{D3DUSAGE_RENDERTARGET, "RENDERTARGET"},
						 {D3DUSAGE_DEPTHSTENCIL, "DEPTHSTENCIL"},
						 {D3DUSAGE_WRITEONLY, "WRITEONLY"},
						 {D3DUSAGE_DYNAMIC, "DYNAMIC"},
						 {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, "QUERY_POSTPIXELSHADER_BLENDING"}});
}

std::string D3d9LockName(DWORD flags)
{
	// A lock with 0x2800 reads "NOSYSLOCK|DISCARD"; one without flags reads "0".
	return Flags(flags, {{D3DLOCK_READONLY, "READONLY"},
						 {D3DLOCK_NOSYSLOCK, "NOSYSLOCK"},
						 {D3DLOCK_NOOVERWRITE, "NOOVERWRITE"},
						 {D3DLOCK_DISCARD, "DISCARD"}});
}

const char* D3d9PrimitiveName(D3DPRIMITIVETYPE type)
{
	// Types without a case here, such as line strips and triangle fans, fall through to the
	// placeholder.
	switch (type)
	{
		case D3DPT_POINTLIST: return "D3DPT_POINTLIST";
		case D3DPT_LINELIST: return "D3DPT_LINELIST";
		case D3DPT_TRIANGLELIST: return "D3DPT_TRIANGLELIST";
		case D3DPT_TRIANGLESTRIP: return "D3DPT_TRIANGLESTRIP";
	}
	return "D3DPT_?";
}

std::string D3d9FloatText(float value)
{
	// The shortest text that reads back as the same float.
	char text[32];
	// to_chars writes no terminator, so the string is built from the returned end pointer. The
	// shortest form of a float fits easily in 32 characters, which is why the error code is not
	// looked at.
	const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
	return std::string(text, end);
}

// Builds "name, value" as the arguments of a SetRenderState call would read. D3DRS_ZFUNC with 4
// gives "D3DRS_ZFUNC, D3DCMP_LESSEQUAL".
std::string D3d9RenderStateText(D3DRENDERSTATETYPE state, DWORD value)
{
	for (const RenderStateName& r : RenderStates)
	{
		if (r.state != state)
			continue;
		std::string shown;
		switch (r.shown)
		{
			case Shown::Number: shown = std::to_string(value); break;
			// Only 0 and 1 become words; another value is kept as a number so that the log shows
			// what the caller really passed.
			case Shown::Bool: shown = value == 0 ? "FALSE" : value == 1 ? "TRUE" : std::to_string(value); break;
			case Shown::Hex: shown = Hex(value); break;
			case Shown::Float:
			{
				float f;
				// Float states travel as the float's bits inside the DWORD, so the bits are copied
				// rather than the value converted: 0x3F800000 is written as "1", not as
				// 1065353216. A pointer cast would break the aliasing rules.
				std::memcpy(&f, &value, sizeof(f));
				shown = D3d9FloatText(f);
				break;
			}
			case Shown::Blend: shown = NameOr(Blends, value); break;
			case Shown::BlendOp: shown = NameOr(BlendOps, value); break;
			case Shown::Compare: shown = NameOr(Compares, value); break;
			case Shown::StencilOp: shown = NameOr(StencilOps, value); break;
			case Shown::Fill: shown = NameOr(FillModes, value); break;
			case Shown::Cull: shown = NameOr(CullModes, value); break;
		}
		return std::string(r.name) + ", " + shown;
	}
	// A state outside the table is still logged, as its decimal number and the raw value in hex,
	// since nothing is known about the value's type.
	return std::to_string(static_cast<u32>(state)) + ", " + Hex(value);
}

std::string D3d9SamplerStateText(D3DSAMPLERSTATETYPE type, DWORD value)
{
	// Types without a case take the generic form below: D3DSAMP_MIPFILTER with 2 gives "7,
	// 0x00000002".
	switch (type)
	{
		case D3DSAMP_ADDRESSU: return "D3DSAMP_ADDRESSU, " + NameOr(Addresses, value);
		case D3DSAMP_ADDRESSV: return "D3DSAMP_ADDRESSV, " + NameOr(Addresses, value);
		case D3DSAMP_ADDRESSW: return "D3DSAMP_ADDRESSW, " + NameOr(Addresses, value);
		case D3DSAMP_MAGFILTER: return "D3DSAMP_MAGFILTER, " + NameOr(Filters, value);
		case D3DSAMP_MINFILTER: return "D3DSAMP_MINFILTER, " + NameOr(Filters, value);
	}
	return std::to_string(static_cast<u32>(type)) + ", " + Hex(value);
}

std::string D3d9ResultName(HRESULT result)
{
	switch (result)
	{
		case D3D_OK: return "D3D_OK";
		case E_FAIL: return "E_FAIL";
		case E_OUTOFMEMORY: return "E_OUTOFMEMORY";
		case D3DERR_NOTFOUND: return "D3DERR_NOTFOUND";
		case D3DERR_DEVICELOST: return "D3DERR_DEVICELOST";
		case D3DERR_DEVICENOTRESET: return "D3DERR_DEVICENOTRESET";
		case D3DERR_NOTAVAILABLE: return "D3DERR_NOTAVAILABLE";
		case D3DERR_INVALIDCALL: return "D3DERR_INVALIDCALL";
		case D3DERR_OUTOFVIDEOMEMORY: return "D3DERR_OUTOFVIDEOMEMORY";
	}
	// HRESULT is signed and failure codes are negative, so the cast gives the familiar 0x8...
	// form.
	return Hex(static_cast<u32>(result));
}

std::string D3d9ObjectName(const D3d9Object* object)
{
	// The null check comes before the virtual-style call on the object, so unbinding with a null
	// pointer can be logged too.
	return object ? object->LogName() : std::string("NULL");
}

UINT D3d9BytesPerTexel(D3DFORMAT format)
{
	// Sizes follow from the channel widths: D24S8 has 24 + 8 = 32 bits, so 4 bytes, and
	// A16B16G16R16F has 4 × 16 = 64 bits, so 8. Code that divides by the result must rule out 0
	// first.
	switch (format)
	{
		case D3DFMT_A1R5G5B5:
		case D3DFMT_L16: return 2;
		case D3DFMT_A8R8G8B8:
		case D3DFMT_X8R8G8B8:
		case D3DFMT_G16R16:
		case D3DFMT_R32F:
		case D3DFMT_D24S8: return 4;
		case D3DFMT_A16B16G16R16F: return 8;
		case D3DFMT_A32B32G32R32F: return 16;
		case D3DFMT_UNKNOWN: break;
	}
	return 0;
}

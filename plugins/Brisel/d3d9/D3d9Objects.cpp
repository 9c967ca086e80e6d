// The resources: reference counts, locks and the bytes every resource keeps in CPU memory.

#include "D3d9Internal.h"

#include <cstring>

// Keeps the CPU side of the Direct3D 9 resources: who still holds them, whether they are locked,
// and the bytes an application reads and writes. A lock or unlock first builds the text of its
// call, then checks its arguments, and logs that text whether it succeeds or fails. Unlocking
// hands the resource to the backend, if there is one, so that its own copy can follow the bytes. A
// texture has a single level, a surface that shares the texture's reference count and lock state.
// When the last reference goes, an object logs it, leaves the shared registry, tells the backend
// and deletes itself.
D3d9Object::D3d9Object(std::shared_ptr<D3d9Shared> shared, const char* kind)
	: m_shared(std::move(shared)), m_id(m_shared->NewId())
{
	// Kind "tex" with id 12 gives "tex#12", which the last release later logs as
	// "Release(tex#12)".
	m_name = std::string(kind) + "#" + std::to_string(m_id);
}

// Takes a ready name and id and draws no number from NewId. Texture levels are built this way with
// id 0, so making a level does not shift the numbers of later objects.
D3d9Object::D3d9Object(std::shared_ptr<D3d9Shared> shared, std::string name, u32 id)
	: m_shared(std::move(shared)), m_id(id), m_name(std::move(name))
{
}

D3d9Object::~D3d9Object() = default;

ULONG D3d9Object::AddRef()
{
	return ++m_refs;
}

ULONG D3d9Object::Release()
{
	// The new count goes into a local because LastReleased may delete this object; reading m_refs
	// after that would touch freed memory.
	const u32 left = --m_refs;
	if (left == 0)
		LastReleased();
	return left;
}

void D3d9Object::LastReleased()
{
	// The order matters: the backend is told while the object is still whole, so it can find its
	// real type and read its handle. The delete comes last, and no member may be used after it.
	// The object must therefore have been made with new.
	m_shared->log.Append("Release(" + m_name + ")");
	m_shared->Unregister(this);
	if (m_backend)
		m_backend->Released(*this);
	delete this;
}

namespace
{
std::string RectText(const RECT* rect)
{
	// A null rectangle prints as NULL and a given one as its four edges, so the log tells a
	// whole-surface lock from one that spells out the same area.
	if (!rect)
		return "NULL";
	return "{" + std::to_string(rect->left) + ", " + std::to_string(rect->top) + ", " + std::to_string(rect->right) +
		   ", " + std::to_string(rect->bottom) + "}";
}

std::string Failed(std::string call, HRESULT result)
{
	return call + " -> " + D3d9ResultName(result);
}

// Asked by the surface, texture and volume locks. Vertex buffers do not ask; their rules depend on
// usage and flags instead.
bool Lockable(D3DPOOL pool)
{
	return pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM;
}
} // namespace

// Surfaces -------------------------------------------------------------------------------------------------------

IDirect3DSurface9::IDirect3DSurface9(std::shared_ptr<D3d9Shared> shared, UINT w, UINT h, D3DFORMAT f, D3DPOOL p,
									 DWORD u)
	: D3d9Object(std::move(shared), "surf"), width(w), height(h), format(f), pool(p), usage(u)
{
	// Rows are packed without padding. The cast comes first so that the product is formed in
	// size_t; in 32 bits, 65536 x 65536 would wrap to 0. resize fills with zeros, so a new surface
	// reads as zeros.
	bytes.resize(static_cast<size_t>(w) * h * D3d9BytesPerTexel(f));
}

IDirect3DSurface9::IDirect3DSurface9(std::shared_ptr<D3d9Shared> shared, std::string name, UINT w, UINT h, D3DFORMAT f,
									 D3DPOOL p, DWORD u)
	: D3d9Object(std::move(shared), std::move(name), 0), width(w), height(h), format(f), pool(p), usage(u)
{
	bytes.resize(static_cast<size_t>(w) * h * D3d9BytesPerTexel(f));
}

UINT IDirect3DSurface9::Pitch() const
{
	// 256 texels of 4 bytes give 1024. Row offsets and the backend's transfers count on there
	// being no padding at the end of a row.
	return width * D3d9BytesPerTexel(format);
}

ULONG IDirect3DSurface9::AddRef()
{
	// A texture's level has no count of its own in use: holding the level keeps the whole texture
	// alive, and the number returned is the texture's.
	return container ? container->AddRef() : D3d9Object::AddRef();
}

ULONG IDirect3DSurface9::Release()
{
	return container ? container->Release() : D3d9Object::Release();
}

// An implicit surface can fall to zero references and be referenced again later, since nothing is
// torn down here.
void IDirect3DSurface9::LastReleased()
{
	// The device's own surfaces live as long as the device; it takes them down itself.
	if (!implicit)
		D3d9Object::LastReleased();
}

std::string IDirect3DSurface9::Describe() const
{
	return std::string(implicit ? "device surface " : "surface ") + std::to_string(width) + "x" +
		   std::to_string(height) + " " + D3d9FormatName(format) + " " + D3d9PoolName(pool);
}

namespace
{
// The lock rules shared by surfaces and texture levels; the caller logs.
HRESULT LockSurface(IDirect3DSurface9& s, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags, bool& readOnly,
					RECT& lockRect)
{
	// Both tests run before anything is written, so a refused lock changes neither the caller's
	// structure nor the lock state. A second lock is refused while one is held, so one unlock ends
	// it.
	if (!locked || s.locked || !Lockable(s.pool) || (s.usage & D3DUSAGE_DEPTHSTENCIL))
		return D3DERR_INVALIDCALL;
	RECT r = rect ? *rect : RECT{0, 0, static_cast<LONG>(s.width), static_cast<LONG>(s.height)};
	// Right and bottom are exclusive and may equal the size. On a 64x64 surface {0, 0, 64, 64}
	// passes, while {10, 0, 10, 5} is empty and fails.
	if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom || r.right > static_cast<LONG>(s.width) ||
		r.bottom > static_cast<LONG>(s.height))
		return D3DERR_INVALIDCALL;
	const UINT bpp = D3d9BytesPerTexel(s.format);
	locked->Pitch = static_cast<INT>(s.Pitch());
	// Points at the first texel of the rectangle, while the pitch stays that of the full surface.
	// With 256 texels of 4 bytes per row, left 3 and top 2 give 2 * 1024 + 3 * 4 = 2060.
	locked->pBits = s.bytes.data() + static_cast<size_t>(r.top) * s.Pitch() + static_cast<size_t>(r.left) * bpp;
	s.locked = true;
	// Kept until the unlock, which skips the upload after a read-only lock.
	readOnly = (flags & D3DLOCK_READONLY) != 0;
	lockRect = r;
	return D3D_OK;
}
} // namespace

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags)
{
	const std::string call = "LockRect(" + LogName() + ", " + RectText(rect) + ", " + D3d9LockName(flags) + ")";
	const HRESULT hr = LockSurface(*this, lockedRect, rect, flags, m_lockReadOnly, m_lockRect);
	m_shared->log.Append(FAILED(hr) ? Failed(call, hr) : call);
	return hr;
}

HRESULT IDirect3DSurface9::UnlockRect()
{
	const std::string call = "UnlockRect(" + LogName() + ")";
	if (!locked)
	{
		m_shared->log.Append(Failed(call, D3DERR_INVALIDCALL));
		return D3DERR_INVALIDCALL;
	}
	locked = false;
	m_shared->log.Append(call);
	// A level reports its texture rather than itself, because the backend's handle is kept on the
	// texture.
	if (!m_lockReadOnly && m_backend)
		m_backend->Uploaded(container ? static_cast<D3d9Object&>(*container) : static_cast<D3d9Object&>(*this));
	return D3D_OK;
}

void IDirect3DSurface9::ReadBackDrawn()
{
	// Only a render target can be changed by drawing, so for other surfaces the CPU bytes already
	// count as current and stay untouched.
	if ((usage & D3DUSAGE_RENDERTARGET) && m_backend)
		m_backend->ReadBack(*this);
}

// Textures -------------------------------------------------------------------------------------------------------

IDirect3DTexture9::IDirect3DTexture9(std::shared_ptr<D3d9Shared> shared, UINT w, UINT h, D3DFORMAT f, D3DPOOL p,
									 DWORD u)
	: IDirect3DBaseTexture9(std::move(shared), "tex", f, p, u), width(w), height(h)
{
	// The level is named after its texture and counts its references there.
	m_level = new IDirect3DSurface9(m_shared, LogName() + ".0", w, h, f, p, u);
	// From here on the level's AddRef and Release reach this texture. The pointer is not counted:
	// a counted one would form a cycle and the texture would never be freed.
	m_level->container = this;
}

IDirect3DTexture9::~IDirect3DTexture9()
{
	// Deleted directly; Release on the level would be passed on to this texture's own count in the
	// middle of its destruction.
	delete m_level;
}

std::string IDirect3DTexture9::Describe() const
{
	return "texture " + std::to_string(width) + "x" + std::to_string(height) + " " + D3d9FormatName(format) + " " +
		   D3d9PoolName(pool) + (usage ? " " + D3d9UsageName(usage) : std::string());
}

HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
	if (!surface || level != 0)
		return D3DERR_INVALIDCALL;
	// The reference is taken on the texture. The caller gives it back by releasing the surface,
	// which forwards to the same count.
	AddRef();
	*surface = m_level;
	return D3D_OK;
}

HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags)
{
	const std::string call = "LockRect(" + LogName() + ", " + std::to_string(level) + ", " + RectText(rect) + ", " +
							 D3d9LockName(flags) + ")";
	// The lock state lives in the level, so a lock taken through the texture also blocks one
	// through its level surface, and either side can end it.
	const HRESULT hr =
		level != 0 ? D3DERR_INVALIDCALL
				   : LockSurface(*m_level, lockedRect, rect, flags, m_level->m_lockReadOnly, m_level->m_lockRect);
	m_shared->log.Append(FAILED(hr) ? Failed(call, hr) : call);
	return hr;
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level)
{
	const std::string call = "UnlockRect(" + LogName() + ", " + std::to_string(level) + ")";
	if (level != 0 || !m_level->locked)
	{
		m_shared->log.Append(Failed(call, D3DERR_INVALIDCALL));
		return D3DERR_INVALIDCALL;
	}
	m_level->locked = false;
	m_shared->log.Append(call);
	if (!m_level->m_lockReadOnly && m_backend)
		m_backend->Uploaded(*this);
	return D3D_OK;
}

// Volume textures ------------------------------------------------------------------------------------------------

IDirect3DVolumeTexture9::IDirect3DVolumeTexture9(std::shared_ptr<D3d9Shared> shared, UINT w, UINT h, UINT d,
												 D3DFORMAT f, D3DPOOL p)
	: IDirect3DBaseTexture9(std::move(shared), "vtex", f, p, 0), width(w), height(h), depth(d)
{
	// Slices follow one another, each holding its rows from top to bottom without padding; LockBox
	// relies on this layout.
	bytes.resize(static_cast<size_t>(w) * h * d * D3d9BytesPerTexel(f));
}

std::string IDirect3DVolumeTexture9::Describe() const
{
	return "volume texture " + std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth) +
		   " " + D3d9FormatName(format) + " " + D3d9PoolName(pool);
}

HRESULT IDirect3DVolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* lockedBox, const D3DBOX* box, DWORD flags)
{
	std::string call = "LockBox(" + LogName() + ", " + std::to_string(level) + ", ";
	call += box ? "{" + std::to_string(box->Left) + ", " + std::to_string(box->Top) + ", " +
					  std::to_string(box->Right) + ", " + std::to_string(box->Bottom) + ", " +
					  std::to_string(box->Front) + ", " + std::to_string(box->Back) + "}"
				: std::string("NULL");
	call += ", " + D3d9LockName(flags) + ")";
	const D3DBOX b = box ? *box : D3DBOX{0, 0, width, height, 0, depth};
	// The box fields are unsigned, so there is no test for negative values: a -1 arrives as a huge
	// number and fails one of the comparisons.
	if (level != 0 || !lockedBox || locked || !Lockable(pool) || b.Left >= b.Right || b.Top >= b.Bottom ||
		b.Front >= b.Back || b.Right > width || b.Bottom > height || b.Back > depth)
	{
		m_shared->log.Append(Failed(call, D3DERR_INVALIDCALL));
		return D3DERR_INVALIDCALL;
	}
	const UINT bpp = D3d9BytesPerTexel(format);
	lockedBox->RowPitch = static_cast<INT>(width * bpp);
	lockedBox->SlicePitch = static_cast<INT>(width * height * bpp);
	// Whole slices, then rows, then texels. For 16x16x16 with 4 bytes per texel, Front 2, Top 3
	// and Left 1 give 2048 + 192 + 4 = 2244.
	lockedBox->pBits = bytes.data() + static_cast<size_t>(b.Front) * width * height * bpp +
					   static_cast<size_t>(b.Top) * width * bpp + static_cast<size_t>(b.Left) * bpp;
	locked = true;
	m_lockReadOnly = (flags & D3DLOCK_READONLY) != 0;
	m_shared->log.Append(call);
	return D3D_OK;
}

HRESULT IDirect3DVolumeTexture9::UnlockBox(UINT level)
{
	const std::string call = "UnlockBox(" + LogName() + ", " + std::to_string(level) + ")";
	if (level != 0 || !locked)
	{
		m_shared->log.Append(Failed(call, D3DERR_INVALIDCALL));
		return D3DERR_INVALIDCALL;
	}
	locked = false;
	m_shared->log.Append(call);
	if (!m_lockReadOnly && m_backend)
		m_backend->Uploaded(*this);
	return D3D_OK;
}

// Vertex buffers -------------------------------------------------------------------------------------------------

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(std::shared_ptr<D3d9Shared> shared, UINT len, DWORD u, D3DPOOL p)
	: D3d9Object(std::move(shared), "vb"), length(len), usage(u), pool(p),
	  storage(std::make_shared<std::vector<u8>>(len))
{
}

std::string IDirect3DVertexBuffer9::Describe() const
{
	return "vertex buffer of " + std::to_string(length) + " bytes " + D3d9UsageName(usage) + " " + D3d9PoolName(pool);
}

HRESULT IDirect3DVertexBuffer9::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
	const std::string call = "Lock(" + LogName() + ", " + std::to_string(offset) + ", " + std::to_string(size) + ", " +
							 D3d9LockName(flags) + ")";
	// Size 0 locks from the offset to the end.
	const u64 end = size == 0 ? length : static_cast<u64>(offset) + size;
	const bool discard = (flags & D3DLOCK_DISCARD) != 0, noOverwrite = (flags & D3DLOCK_NOOVERWRITE) != 0;
	const bool dynamic = (usage & D3DUSAGE_DYNAMIC) != 0;
	// The offset must lie inside the buffer even when the size is 0. The end is summed in 64 bits:
	// offset 16 with size 0xFFFFFFF8 is refused, where 32 bits would wrap to 8 and pass. DISCARD
	// and NOOVERWRITE exclude each other and need a dynamic buffer.
	if (!data || locked || offset >= length || end > length || (discard && noOverwrite) ||
		((discard || noOverwrite) && !dynamic) || ((flags & D3DLOCK_READONLY) && (usage & D3DUSAGE_WRITEONLY)))
	{
		m_shared->log.Append(Failed(call, D3DERR_INVALIDCALL));
		return D3DERR_INVALIDCALL;
	}
	// A fresh store: whatever still reads the old one (a draw not yet carried out) keeps it.
	if (discard)
		storage = std::make_shared<std::vector<u8>>(length);
	*data = storage->data() + offset;
	locked = true;
	m_lockOffset = offset;
	// Holds the real byte count even if 0 was asked for: length 1000 and offset 200 give 800.
	m_lockSize = static_cast<UINT>(end - offset);
	m_shared->log.Append(call);
	return D3D_OK;
}

HRESULT IDirect3DVertexBuffer9::Unlock()
{
	const std::string call = "Unlock(" + LogName() + ")";
	if (!locked)
	{
		m_shared->log.Append(Failed(call, D3DERR_INVALIDCALL));
		return D3DERR_INVALIDCALL;
	}
	locked = false;
	m_shared->log.Append(call);
	if (m_backend)
		m_backend->Uploaded(*this);
	return D3D_OK;
}

// Declarations and shaders ---------------------------------------------------------------------------------------

IDirect3DVertexDeclaration9::IDirect3DVertexDeclaration9(std::shared_ptr<D3d9Shared> shared, const D3DVERTEXELEMENT9* e)
	: D3d9Object(std::move(shared), "decl")
{
	// The element whose Stream is 0xFF ends the array and is not stored. The caller's array must
	// contain it, as nothing else stops the loop.
	for (; e->Stream != 0xFF; ++e)
		elements.push_back(*e);
}

std::string IDirect3DVertexDeclaration9::Describe() const
{
	return "vertex declaration of " + std::to_string(elements.size()) + " elements";
}

std::string D3d9Shader::Describe() const
{
	return (profile.empty() ? std::string("shader") : profile) + " '" + blobName + "'";
}

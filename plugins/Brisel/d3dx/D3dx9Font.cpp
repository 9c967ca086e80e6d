// The font and the sprite. The font's glyphs are cells of one managed sheet (white, with the glyph's pixels in
// alpha); the sprite draws each quad as two triangles whose corners lie on pixel edges (Direct3D puts pixel
// centres on integers, so an edge is half a pixel before one) and whose texture coordinates lie on texel edges,
// so that every pixel samples exactly one texel: the text comes out pixel for pixel as the glyph table has it.

#include "D3dx9.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "D3dx9FontGlyphs.h"

namespace
{
// The sheet has room for the font: 16 columns of 9 pixels take 144 of its 256, and 95 glyphs fill
// six rows of 15, 90 of its 128 lines.
constexpr UINT SheetWidth = 256, SheetHeight = 128, SheetColumns = 16;
// The vertex buffer is sized for this many quads, six vertices each; Draw splits longer runs into
// batches of at most this size.
constexpr UINT QuadsPerBatch = 1024;

struct SpriteVertex
{
	float x, y, z;
	D3DCOLOR colour;
	float u, v, w;
};
// The offsets 0, 12 and 16 in SpriteElements and the stream stride rely on this layout without
// padding: 12 bytes of position, 4 of colour, 12 of texture coordinates.
static_assert(sizeof(SpriteVertex) == 28);

const D3DVERTEXELEMENT9 SpriteElements[] = {
	{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
	{0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
	{0, 16, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
	D3DDECL_END(),
};

// The positions arrive in clip space already: the sprite knows the viewport, the program needs no constant.
const char SpriteVertexProgram[] = "// vs_2_0 d3dx_sprite_vs\n"
								   "out vec4 colour;\n"
								   "out vec4 uv;\n"
								   "void main()\n"
								   "{\n"
								   "\tgl_Position = vec4(POSITION.xy, 0.0, 1.0);\n"
								   "\tcolour = COLOR0;\n"
								   "\tuv = TEXCOORD0;\n"
								   "}\n";
// The quad's colour multiplies the texel. A white sheet texel therefore takes the colour as it is,
// and the texel's alpha decides whether the glyph's pixel shows.
const char SpritePixelProgram[] = "// ps_2_0 d3dx_sprite_ps\n"
								  "uniform sampler2D s0;\n"
								  "in vec4 colour;\n"
								  "in vec4 uv;\n"
								  "void main()\n"
								  "{\n"
								  "\toC0 = colour * texture(s0, uv.xy);\n"
								  "}\n";

// The render states a sprite sets and puts back.
constexpr D3DRENDERSTATETYPE SpriteStates[] = {
	D3DRS_ZENABLE,   D3DRS_ZWRITEENABLE,      D3DRS_ALPHATESTENABLE,          D3DRS_STENCILENABLE,    D3DRS_CULLMODE,
	D3DRS_FILLMODE,  D3DRS_SCISSORTESTENABLE, D3DRS_COLORWRITEENABLE,         D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
	D3DRS_DESTBLEND, D3DRS_BLENDOP,           D3DRS_SEPARATEALPHABLENDENABLE,
};
// Draw changes these on sampler 0 and End restores them from the same list, so a sampler state
// added to Draw has to be added here too.
constexpr D3DSAMPLERSTATETYPE SpriteSamplerStates[] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_ADDRESSU,
													   D3DSAMP_ADDRESSV};
} // namespace

ULONG D3dxRefCounted::Release()
{
	// The count is kept in a local because the object, and m_refs with it, is gone after the
	// delete.
	const ULONG left = --m_refs;
	if (left == 0)
		delete this;
	return left;
}

// The sprite ------------------------------------------------------------------------------------------------------

ID3DXSprite::ID3DXSprite(IDirect3DDevice9* device) : m_device(device)
{
	// The sprite keeps its device alive; the destructor gives this reference back last, after the
	// objects made from the device.
	m_device->AddRef();
}

ID3DXSprite::~ID3DXSprite()
{
	ReleaseDeviceObjects();
	D3dxReleaseAndClear(m_declaration);
	D3dxReleaseAndClear(m_vertexShader);
	D3dxReleaseAndClear(m_pixelShader);
	m_device->Release();
}

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite)
{
	if (!device || !sprite)
		return D3DERR_INVALIDCALL;
	auto* made = new ID3DXSprite(device);
	const HRESULT hr = made->MakeDeviceObjects();
	// The buffer is made right away, so a failure shows up here and not at the first Begin. The
	// half-made sprite is released and the caller gets a null pointer with the error.
	if (FAILED(hr))
	{
		made->Release();
		*sprite = nullptr;
		return hr;
	}
	*sprite = made;
	return D3D_OK;
}

HRESULT ID3DXSprite::MakeDeviceObjects()
{
	// An existing buffer is kept, which lets creation, Begin and OnResetDevice all call this
	// without tracking which came first.
	if (m_buffer)
		return D3D_OK;
	// Room for 1024 quads of six 28-byte vertices, 172032 bytes. Direct3D requires buffers in the
	// default pool to be released before a device reset, hence the pair of methods for making and
	// releasing it.
	return m_device->CreateVertexBuffer(QuadsPerBatch * 6 * sizeof(SpriteVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
										0, D3DPOOL_DEFAULT, &m_buffer);
}

void ID3DXSprite::ReleaseDeviceObjects()
{
	D3dxReleaseAndClear(m_buffer);
}

HRESULT ID3DXSprite::OnLostDevice()
{
	// An open batch is closed first: End draws what is queued, puts the device's state back and
	// drops the references Begin took. The buffer has to exist until then, so it goes afterwards.
	// The shaders and the declaration stay.
	if (m_begun)
		End();
	ReleaseDeviceObjects();
	return D3D_OK;
}

HRESULT ID3DXSprite::OnResetDevice()
{
	return MakeDeviceObjects();
}

// The programs are made at the first Begin: a device is made and checked before its pixel-shader profile is
// known, and a sprite made with it must not fail for that.
HRESULT ID3DXSprite::MakePrograms()
{
	// Each object is tested on its own, so a Begin after a partial failure makes just the ones
	// still lacking. The first error stops the chain.
	HRESULT hr = D3D_OK;
	if (!m_declaration)
		hr = m_device->CreateVertexDeclaration(SpriteElements, &m_declaration);
	if (SUCCEEDED(hr) && !m_vertexShader)
		hr = m_device->CreateVertexShader(SpriteVertexProgram, &m_vertexShader);
	if (SUCCEEDED(hr) && !m_pixelShader)
		hr = m_device->CreatePixelShader(SpritePixelProgram, &m_pixelShader);
	return hr;
}

HRESULT ID3DXSprite::Begin(DWORD flags)
{
	if (m_begun)
		return D3DERR_INVALIDCALL;
	// The buffer may be absent here, either because the font made this sprite without one or
	// because OnLostDevice released it. On failure m_begun stays false and no state has been
	// saved, so no End is needed.
	HRESULT hr = MakeDeviceObjects();
	if (SUCCEEDED(hr))
		hr = MakePrograms();
	if (FAILED(hr))
		return hr;
	m_begun = true;
	m_flags = flags;
	m_quads.clear();
	// A copy of the whole device state, taken before anything is drawn. Draw changes the device's
	// own state, and End reads the old values from this copy.
	m_saved = m_device->State();
	// The drawing binds other objects: the ones bound now must outlive that until End binds them again.
	for (D3d9Object* object : SavedObjects())
		if (object)
			object->AddRef();
	return D3D_OK;
}

void ID3DXSprite::AddQuad(const Quad& quad)
{
	// This just queues the quad; the device sees nothing until End calls Draw. Begin empties the
	// queue, so quads belong between Begin and End.
	m_quads.push_back(quad);
}

HRESULT ID3DXSprite::End()
{
	if (!m_begun)
		return D3DERR_INVALIDCALL;
	// Drawing comes before the restoring below because Draw sets its own states and bindings. If
	// Draw stops early, the restoring still takes place.
	Draw();
	m_quads.clear();
	m_begun = false;

	for (D3DRENDERSTATETYPE state : SpriteStates)
		m_device->SetRenderState(state, m_saved.renderStates[state]);
	for (D3DSAMPLERSTATETYPE type : SpriteSamplerStates)
		m_device->SetSamplerState(0, type, m_saved.samplerStates[0][type]);
	m_device->SetTexture(0, m_saved.textures[0]);
	m_device->SetStreamSource(0, m_saved.stream, m_saved.streamOffset, m_saved.streamStride);
	m_device->SetVertexDeclaration(m_saved.declaration);
	m_device->SetVertexShader(m_saved.vertexShader);
	m_device->SetPixelShader(m_saved.pixelShader);
	// The references from Begin are dropped after the old objects are bound again; released
	// earlier, one of them could be destroyed before it is handed back to the device.
	for (D3d9Object* object : SavedObjects())
		if (object)
			object->Release();
	return D3D_OK;
}

std::array<D3d9Object*, 5> ID3DXSprite::SavedObjects() const
{
	// Begin and End both walk this list, so each AddRef has its Release. It has to name the same
	// objects that End binds again.
	return {m_saved.textures[0], m_saved.stream, m_saved.declaration, m_saved.vertexShader, m_saved.pixelShader};
}

void ID3DXSprite::Draw()
{
	if (m_quads.empty())
		return;
	// Sorting brings quads of one texture together and so makes fewer batches. The sort is stable:
	// quads sharing a texture keep the order they were added in, which matters where they overlap.
	// Between textures the order follows Id.
	if (m_flags & D3DXSPRITE_SORT_TEXTURE)
		std::stable_sort(m_quads.begin(), m_quads.end(),
						 [](const Quad& a, const Quad& b) { return a.texture->Id() < b.texture->Id(); });

	const bool blend = (m_flags & D3DXSPRITE_ALPHABLEND) != 0;
	// Each render state set from here on is also in SpriteStates, which End uses to restore them.
	// One set here but left out of that list would leak into the caller's drawing.
	m_device->SetRenderState(D3DRS_ZENABLE, 0);
	m_device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
	m_device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
	m_device->SetRenderState(D3DRS_STENCILENABLE, 0);
	m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
	m_device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
	m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
	m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
	m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
	m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
	m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
	m_device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
	m_device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
	// Point sampling and clamping keep a glyph from picking up texels of its neighbours in the
	// sheet.
	m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
	m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
	m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
	m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
	m_device->SetVertexDeclaration(m_declaration);
	m_device->SetVertexShader(m_vertexShader);
	m_device->SetPixelShader(m_pixelShader);
	m_device->SetStreamSource(0, m_buffer, 0, sizeof(SpriteVertex));

	const D3DVIEWPORT9& view = m_device->State().viewport;
	// A viewport of zero size counts as one pixel, which avoids a division by zero in clipX and
	// clipY.
	const float width = static_cast<float>(view.Width ? view.Width : 1);
	const float height = static_cast<float>(view.Height ? view.Height : 1);
	// A pixel position (its edge) into clip space.
	auto clipX = [&](float x) { return (x - 0.5f - static_cast<float>(view.X)) / width * 2.0f - 1.0f; };
	// Clip space has y pointing up, so the result is subtracted from 1. With a 480-line viewport
	// at Y 0, y = 0 gives 1 + 1/480, which is screen position -0.5, the upper edge of the first
	// line.
	auto clipY = [&](float y) { return 1.0f - (y - 0.5f - static_cast<float>(view.Y)) / height * 2.0f; };

	size_t next = 0;
	while (next < m_quads.size())
	{
		IDirect3DTexture9* const texture = m_quads[next].texture;
		// A batch is a run of neighbouring quads with the same texture, cut at the buffer's
		// capacity: 2500 quads of one texture are drawn as 1024, 1024 and 452.
		size_t end = next;
		while (end < m_quads.size() && m_quads[end].texture == texture && end - next < QuadsPerBatch)
			++end;
		void* data = nullptr;
		// Discarding gives fresh memory for each batch, so vertices of an earlier draw that are
		// still in use aren't overwritten. If the lock fails, the remaining quads are dropped.
		if (FAILED(m_buffer->Lock(0, 0, &data, D3DLOCK_DISCARD)))
			return;
		auto* v = static_cast<SpriteVertex*>(data);
		const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
		for (size_t i = next; i < end; ++i)
		{
			const Quad& q = m_quads[i];
			const float x0 = clipX(static_cast<float>(q.x));
			const float y0 = clipY(static_cast<float>(q.y));
			// The quad is as large as its source rectangle, with no scaling; this is what makes
			// one texel fall on one pixel.
			const float x1 = clipX(static_cast<float>(q.x + q.source.right - q.source.left));
			const float y1 = clipY(static_cast<float>(q.y + q.source.bottom - q.source.top));
			const float u0 = static_cast<float>(q.source.left) / tw, u1 = static_cast<float>(q.source.right) / tw;
			const float v0 = static_cast<float>(q.source.top) / th, v1 = static_cast<float>(q.source.bottom) / th;
			// The corners are top left, top right, bottom left and bottom right. The triangles
			// 0-1-2 and 2-1-3 share the diagonal.
			const SpriteVertex corners[4] = {{x0, y0, 0, q.colour, u0, v0, 0},
											 {x1, y0, 0, q.colour, u1, v0, 0},
											 {x0, y1, 0, q.colour, u0, v1, 0},
											 {x1, y1, 0, q.colour, u1, v1, 0}};
			*v++ = corners[0];
			*v++ = corners[1];
			*v++ = corners[2];
			*v++ = corners[2];
			*v++ = corners[1];
			*v++ = corners[3];
		}
		m_buffer->Unlock();
		m_device->SetTexture(0, texture);
		m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(2 * (end - next)));
		next = end;
	}
}

// The font --------------------------------------------------------------------------------------------------------

ID3DXFont::ID3DXFont(IDirect3DDevice9* device, IDirect3DTexture9* sheet, ID3DXSprite* sprite)
	: m_device(device), m_sheet(sheet), m_ownSprite(sprite)
{
	// Only the device gets a new reference. The sheet and the sprite come with the references
	// their creation gave, and the font's destructor releases those.
	m_device->AddRef();
}

ID3DXFont::~ID3DXFont()
{
	m_ownSprite->Release();
	m_sheet->Release();
	m_device->Release();
}

// The unnamed parameters are ignored: whatever size, weight or face is asked for, the font has the
// built-in 9 x 15 glyphs.
HRESULT D3DXCreateFontA(IDirect3DDevice9* device, INT, UINT, UINT, UINT, BOOL, DWORD, DWORD, DWORD, DWORD, LPCSTR,
						ID3DXFont** font)
{
	if (!device || !font)
		return D3DERR_INVALIDCALL;
	*font = nullptr;
	// White texels, the glyph's pixels opaque.
	std::vector<u32> texels(SheetWidth * SheetHeight, 0);
	for (UINT g = 0; g < D3dxFontGlyphCount; ++g)
	{
		// Glyph g goes to column g % 16 and row g / 16. DrawTextA uses the same formula to find
		// it, so the two must change together.
		const UINT cellX = (g % SheetColumns) * D3dxFontCellWidth, cellY = (g / SheetColumns) * D3dxFontCellHeight;
		for (UINT row = 0; row < D3dxFontCellHeight; ++row)
			for (UINT x = 0; x < D3dxFontCellWidth; ++x)
				texels[(cellY + row) * SheetWidth + cellX + x] =
					(D3dxFontGlyphs[g][row] & (0x100u >> x)) ? 0xFFFFFFFFu : 0x00FFFFFFu;
	}
	IDirect3DTexture9* sheet = nullptr;
	HRESULT hr = D3dxMakeManagedTexture(device, SheetWidth, SheetHeight, texels, &sheet);
	if (FAILED(hr))
		return hr;
	// The font's own sprite makes its device objects when it first draws (or at OnResetDevice): a font is made
	// with the device, before the device objects.
	*font = new ID3DXFont(device, sheet, new ID3DXSprite(device));
	return D3D_OK;
}

HRESULT ID3DXFont::OnLostDevice()
{
	return m_ownSprite->OnLostDevice();
}

HRESULT ID3DXFont::OnResetDevice()
{
	return m_ownSprite->OnResetDevice();
}

// Queues one quad per visible character and returns the height of the lines in pixels, or 0 if it
// can't draw. Only the rectangle's left and top are used, and the format is ignored: no wrapping,
// alignment or clipping.
INT ID3DXFont::DrawTextA(ID3DXSprite* sprite, LPCSTR text, INT count, RECT* rect, DWORD, D3DCOLOR colour)
{
	if (!text || !rect)
		return 0;
	// A negative count means the text ends at its null character. With a count given, the loop
	// still stops at a null that comes earlier.
	const size_t length = count < 0 ? std::strlen(text) : static_cast<size_t>(count);
	// A caller's sprite is used only while it is between Begin and End; the text then appears at
	// that sprite's End, with its flags. Otherwise the font's own sprite is begun and ended within
	// this call.
	ID3DXSprite* const target = sprite && sprite->InScene() ? sprite : m_ownSprite;
	const bool own = target == m_ownSprite;
	if (own && FAILED(target->Begin(D3DXSPRITE_ALPHABLEND)))
		return 0;
	LONG x = rect->left, y = rect->top;
	INT lines = 1;
	for (size_t i = 0; i < length && text[i]; ++i)
	{
		const unsigned char c = static_cast<unsigned char>(text[i]);
		if (c == '\n')
		{
			x = rect->left;
			y += static_cast<LONG>(D3dxFontCellHeight);
			++lines;
			continue;
		}
		if (c > 32 && c <= 126)
		{
			// For 'A', code 65, g is 33: column 1, row 2, so the cell starts at (9, 30) in the
			// sheet.
			const UINT g = c - 32;
			const LONG cellX = static_cast<LONG>((g % SheetColumns) * D3dxFontCellWidth);
			const LONG cellY = static_cast<LONG>((g / SheetColumns) * D3dxFontCellHeight);
			target->AddQuad({m_sheet,
							 {cellX, cellY, cellX + static_cast<LONG>(D3dxFontCellWidth),
							  cellY + static_cast<LONG>(D3dxFontCellHeight)},
							 x,
							 y,
							 colour});
		}
		// Spaces and characters without a glyph also advance by one cell, leaving a gap.
		x += static_cast<LONG>(D3dxFontCellWidth);
	}
	if (own)
		target->End();
	return lines * static_cast<INT>(D3dxFontCellHeight);
}

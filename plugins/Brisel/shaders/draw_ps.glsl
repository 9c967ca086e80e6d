// The draw's textured programs. TEXTURE_TYPE says where the texel comes from: 0 GS memory through the block
// layout, 1 a render target as it is, 2 a target's alpha as a CLUT index, 3 a 32-bit target read as 16-bit
// texels, 4 a 16-bit target read as 8-bit CLUT indices. The coordinate is wrapped first (the clamp define), the
// texel goes through the texture function of TFX and TCC (fTexAlpha, fTexAlpha2) with the alpha expansion of
// TEXA (TEST_AEM), then fog, the output scale, the exact alpha (EXACT_COLOR) and the depth colour of the second
// target (WRITE_DEPTH).
//
// Targets keep a GS colour word as Direct3D's A8R8G8B8 reads it (red holds the GS blue byte), with the colours
// on 0-1 and the alpha on the scale where 0x80 is 1.0; depth targets keep each byte as 1.0004 + byte / 256.
#if TEXTURE_TYPE == 3
uniform sampler2D s4;
#define g_sConv16to32 s4
#elif TEXTURE_TYPE == 4
uniform sampler3D s4;
#define g_sConv32to16 s4
#endif

// (s / q, t / q) wrapped by the clamp mode. A mixed pair clamps each axis by its own extents and repeats by
// fract, which leaves a clamped axis as it is; a REGION_REPEAT axis takes (u AND MIN) + MAX from the mask texture
// of MIN, whose texel i holds (i AND MIN) / 1024. The mask sampler repeats, so a coordinate left of the texture
// takes the low ten bits of its two's complement, as the GS does.
vec2 Wrap(vec2 st)
{
#if defined(REPEAT)
	return fract(st);
#elif defined(CLAMP)
	return max(min(st, g_fClampExts.zw), g_fClampExts.xy);
#else
	vec2 w = fract(max(min(st, g_fClampExts.zw), g_fClampExts.xy));
#ifdef REGION_REPEAT
	if (TexWrapMode.x > g_fBilinear.z)
		w.x = texture(g_sBitwiseANDX, vec2(st.x * TexWrapMode.z, 0.5)).r * g_fClampExts.x + g_fClampExts.z;
	if (TexWrapMode.y > g_fBilinear.z)
		w.y = texture(g_sBitwiseANDY, vec2(st.y * TexWrapMode.w, 0.5)).r * g_fClampExts.y + g_fClampExts.w;
#endif
	return w;
#endif
}

#if TEXTURE_TYPE == 0
#include "gs_memory"

// The texel under a wrapped coordinate: the point form's g_fTexDims counts 1/128 and 1/512 of a page, the
// bilinear form's whole pages.
vec4 MemoryTexel(vec2 st)
{
#ifdef BILINEAR
	return MemoryAt(st * g_fTexDims.xy + g_fTexDims.zw);
#else
	return MemoryPixel(st);
#endif
}
#else
// The bytes of a target texel, in the target's channel order.
vec4 TargetBytes(vec4 t)
{
	if (g_fPageOffset.w < 0.0)
		return clamp(floor((t - g_fZBias.y) * 256.0 + 0.5), 0.0, 255.0);
	return clamp(floor(t * vec4(255.0, 255.0, 255.0, 128.0) + 0.5), 0.0, 255.0);
}
#endif

#if TEXTURE_TYPE == 3
// A 16-bit texel of the memory a 32-bit target holds. A PSMCT16 page (64 x 64) is a PSMCT32 page (64 x 32) with
// its 16 x 8 blocks transposed onto the 8 x 8 ones; inside a block texels x and x + 8 share the word of x, in its
// low and its high half. g_fTexOffset holds 16 / TW and 64 / TH, g_fTexDims the texture's size over the target's
// and its place in it.
vec4 Texel16From32(vec2 st)
{
	vec2 size = vec2(16.0, 64.0) / g_fTexOffset.xy;
	vec2 p = floor(st * size);
	vec2 page = floor(p / 64.0), inPage = p - page * 64.0;
	vec2 block = floor(inPage / vec2(16.0, 8.0)), cell = inPage - block * vec2(16.0, 8.0);
	float high = step(8.0, cell.x);
	vec2 q = page * vec2(64.0, 32.0) + vec2(block.y * 8.0 + cell.x - 8.0 * high, block.x * 8.0 + cell.y);
	vec4 bytes = TargetBytes(texture(g_sMemory, (q + 0.5) / size * g_fTexDims.xy + g_fTexDims.zw));
	vec2 value = high > 0.5 ? bytes.ra : bytes.bg;
	return texture(g_sConv16to32, (value + 0.5) / 256.0).bgra;
}
#endif

#if TEXTURE_TYPE == 4
// An 8-bit index of the memory a 16-bit target holds. A PSMT8 page (128 x 64 in 16 x 16 blocks) is a PSMCT16
// page (64 x 64 in 16 x 8 blocks) with the blocks transposed; inside a block, row y of the 8-bit texels lies in
// 16-bit row 2 (y / 4) + y % 2, byte (y % 4) / 2 of the halfword, and every other group of four rows has its
// texels turned by four columns. Pages follow each other in GS memory order, so they are counted by the 8-bit
// and by the 16-bit buffer width. g_fTexOffset holds 16 / fbw and 64 / fbh of the target, g_fTexDims the
// texture's size over the target's and its place in it (moved by g_fTexOffset.z).
vec4 Indexed8From16(vec2 st)
{
	vec2 target = vec2(16.0, 64.0) / g_fTexOffset.xy;
	vec2 p = floor(st * g_fTexDims.xy * target);
	vec2 page = floor(p / vec2(128.0, 64.0)), inPage = p - page * vec2(128.0, 64.0);
	float n = page.y * ceil(target.x / 128.0) + page.x;
	float across = target.x / 64.0;
	vec2 page16 = vec2(n - floor(n / across) * across, floor(n / across));
	vec2 block = floor(inPage / 16.0), cell = inPage - block * 16.0;
	float column = floor(cell.y / 4.0), r = cell.y - 4.0 * column;
	float byteOf = floor(r / 2.0);
	float turn = byteOf != mod(column, 2.0) ? 4.0 : 0.0;
	vec2 q = page16 * 64.0 + vec2(block.y * 16.0, block.x * 8.0) +
			 vec2(floor(cell.x / 8.0) * 8.0 + mod(cell.x + turn, 8.0), 2.0 * column + mod(r, 2.0));
	vec4 bytes = TargetBytes(texture(g_sMemory, (q + 0.5) / target + g_fTexDims.zw - vec2(g_fTexOffset.z, 0.0)));
	vec3 five = floor(bytes.bgr / 8.0);
	vec4 halves = texture(g_sConv32to16, (five + 0.5) / 32.0);
	float index = byteOf > 0.5 ? floor(halves.g * 255.0 + 0.5) + step(64.0, bytes.a) * 128.0
							   : floor(halves.r * 255.0 + 0.5);
	return texture(g_sCLUT, vec2(index * g_fZBias.x + g_fExactColor.y, g_fc0.w));
}
#endif

vec4 Texel(vec2 st)
{
#if TEXTURE_TYPE == 0
#ifdef BILINEAR
	// Four texels around the point, each wrapped as the clamp mode says, weighted by the point's place between
	// their centres.
	vec2 p = st * g_fRealTexDims.xy - g_fc0.w;
	vec2 w = fract(p);
	// (The names c0-c31 are the constant registers.)
	vec2 near = (floor(p) + g_fc0.w) * g_fRealTexDims.zw, far = near + g_fRealTexDims.zw;
	vec4 t00 = MemoryTexel(Wrap(near)), t10 = MemoryTexel(Wrap(vec2(far.x, near.y)));
	vec4 t01 = MemoryTexel(Wrap(vec2(near.x, far.y))), t11 = MemoryTexel(Wrap(far));
	return mix(mix(t00, t10, w.x), mix(t01, t11, w.x), w.y);
#else
	return MemoryTexel(Wrap(st));
#endif
#elif TEXTURE_TYPE == 1
	vec4 t = texture(g_sMemory, Wrap(st) * g_fTexDims.xy + g_fTexDims.zw);
	return t * vec4(g_fZBias.zzz, g_fZBias.w) + g_fPageOffset.w;
#elif TEXTURE_TYPE == 2
	float i = texture(g_sMemory, Wrap(st) * g_fTexDims.xy + g_fTexDims.zw).a + g_fPageOffset.w;
	return texture(g_sCLUT, vec2(i * g_fExactColor.x + g_fExactColor.y, i * g_fExactColor.z + g_fExactColor.z));
#elif TEXTURE_TYPE == 3
	return Texel16From32(Wrap(st));
#else
	return Indexed8From16(Wrap(st));
#endif
}

// The texture function on the texel T and the vertex colour C: alpha of the texel by TCC and TEXA, then T x M +
// K with M and K from TFX. Texels whose colour is black (and, for 16-bit ones, whose alpha bit is clear) take
// alpha 0 under AEM.
vec4 TextureFunction(vec4 t)
{
	vec4 fetched = t;
	t.a = t.a * fTexAlpha.y + fTexAlpha.x;
#ifdef TEST_AEM
	if (dot(fetched, g_fTestBlack) <= g_fc0.z)
		t.a = g_fc0.x;
#endif
	vec4 m = vec4(colour.rgb * fTexAlpha2.z + fTexAlpha2.x, colour.a * fTexAlpha2.w + fTexAlpha2.y);
	return t * m + (colour.a * fTexAlpha.zw).xxxy;
}

void main()
{
	vec4 c = TextureFunction(Texel(uv.xy / uv.z));
#ifdef FOG
	c.rgb = Fogged(c.rgb);
#endif
	oC0 = OneColorMap(c);
#ifdef EXACT_COLOR
	// The output scale brought the alpha to the steps of the alpha test's reference: whole steps compare equal.
	oC0.a = floor(oC0.a) * g_fExactColor.w;
#endif
#ifdef WRITE_DEPTH
	oC1 = uv1;
#endif
}

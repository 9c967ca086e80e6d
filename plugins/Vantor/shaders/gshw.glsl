// The effect source of the GS programs: every entry point of the shader pack, in GLSL 1.20.
//
// The pack tool (tools/ShaderPackTool.cpp) makes one program text per pack entry: the version line, the defines
// of the entry's variant, the sections "common" and the stage's own ("vertex" or "fragment"), then the entry
// point's section, whose function becomes main(). A section begins with a line "//@section name" (or
// "//@entry name") and runs to the next such line.
//
// Defines of the variants: REPEAT, CLAMP, REGION_REPEAT (wrap modes; none of them for two different modes without
// REGION_REPEAT), FOG, WRITE_DEPTH, TEST_AEM, EXACT_COLOR, ACCURATE_DECOMPRESSION, CTX1 (the programs of drawing
// context 2), TEXTURE_TYPE 0..4 and BILINEAR for the texture programs, TEXTURE for the textured vertex programs,
// INTERLACED for the interlaced CRTC programs.
//
// Where the GS's arithmetic needs the truncating "trunc" and "mod" of the programs' original language, GLSL 1.20
// has no trunc and floors in its mod; GsTrunc and GsMod below compute them.

//@section common

uniform vec4 g_fc0; // {0, 1, 0.001, 0.5}
uniform vec4 g_fBilinear; // {-0.2, -0.65, 0.9, 1/32767}
uniform vec4 g_fZBias; // {1/256, 1.0004, 1, 128/255}
uniform vec4 g_fZMin; // {0, 1, 0, 0} logarithmic depth, {1, 0, 0, 0} linear

float GsTrunc(float a)
{
	return sign(a) * floor(abs(a));
}

vec4 GsTrunc(vec4 a)
{
	return sign(a) * floor(abs(a));
}

// The remainder with the sign of a: sign(a) x frac(|a / m|) x |m|.
vec2 GsMod(vec2 a, vec2 m)
{
	return sign(a) * fract(abs(a / m)) * abs(m);
}

//@section vertex

uniform vec4 g_fPosXY; // the target's position transform, shared by every program of the context
uniform vec4 g_fZ;
uniform vec4 g_fZNorm;
uniform vec4 g_fBitBltPos;
uniform vec4 g_fBitBltTex;
uniform vec4 g_fBitBltTrans;

//@section fragment

uniform vec4 g_fMult; // {1/1024, 0.0001953125, 1/128, 1/512}
uniform vec4 g_fExactColor;
uniform vec4 g_fOneColor;
uniform vec4 g_fFogColor;
uniform vec4 g_fTexOffset;
uniform vec4 g_fTexDims;
uniform vec4 g_fTexBlock;
uniform vec4 g_fPageOffset;
uniform vec4 g_fClampExts;
uniform vec4 TexWrapMode;
uniform vec4 g_fRealTexDims;
uniform vec4 g_fTestBlack;
uniform vec4 fTexAlpha;
uniform vec4 fTexAlpha2;
uniform vec4 g_fInvTexDims;
uniform vec4 g_fBitBltZ;

uniform sampler2DRect g_sMemory; // unit 0 (context 1) or 1 (context 2)
uniform sampler2DRect g_sSrcFinal; // unit 2
uniform sampler2D g_sCLUT; // unit 2
uniform sampler2D g_sBlocks; // unit 3
uniform sampler2D g_sBilinearBlocks; // unit 4
uniform sampler2D g_sConv16to32; // unit 4
uniform sampler3D g_sConv32to16; // unit 4
uniform sampler2DRect g_sBitwiseANDX; // unit 5
uniform sampler2DRect g_sBitwiseANDY; // unit 6
uniform sampler2DRect g_sInterlace; // unit 7

// The texel of the memory texture for a texel at page position Q (pages in x and y, whole and fraction).
vec4 FetchAtPage(vec2 Q)
{
	float b = texture2D(g_sBlocks, fract(Q) * g_fTexBlock.xy + g_fTexBlock.zw).a;
#ifdef ACCURATE_DECOMPRESSION
	float z = floor(Q).x * g_fTexOffset.x + floor(Q).y * g_fTexOffset.y;
	float f = fract(fract(z) + b * g_fTexOffset.z + g_fTexOffset.w);
	float r = z + b * g_fTexOffset.z + g_fTexOffset.w - f;
#else
	float a = floor(Q).x * g_fTexOffset.x + floor(Q).y * g_fTexOffset.y + b * g_fTexOffset.z + g_fTexOffset.w;
	float r = GsTrunc(a);
	float f = a - r;
#endif
	return texture2DRect(g_sMemory, vec2(f * g_fPageOffset.z + g_fPageOffset.w, r * g_fPageOffset.y + g_fPageOffset.x));
}

// The GS memory fetch of the integer texel position P (in the scaled units of "g_fTexDims").
vec4 FetchMemory(vec2 P)
{
	return FetchAtPage(P * g_fMult.zw);
}

// The texture coordinate wrapped by the variant's clamp mode.
vec2 Wrap(vec2 uv)
{
#if defined(REPEAT)
	return fract(uv);
#elif defined(CLAMP)
	return max(min(uv, g_fClampExts.zw), g_fClampExts.xy);
#else
	vec2 t = fract(max(min(uv, g_fClampExts.zw), g_fClampExts.xy));
#ifdef REGION_REPEAT
	// A repeating region takes (u & mask) | fix from the bitmask texture, at the wrapped coordinate: the clamp
	// extents hold the region's scale and fix, not limits, on such an axis.
	if (TexWrapMode.x > g_fBilinear.z)
		t.x = texture2DRect(g_sBitwiseANDX, vec2(abs(fract(uv.x)) * TexWrapMode.z, 0.5)).r * g_fClampExts.x + g_fClampExts.z;
	if (TexWrapMode.y > g_fBilinear.z)
		t.y = texture2DRect(g_sBitwiseANDY, vec2(abs(fract(uv.y)) * TexWrapMode.w, 0.5)).r * g_fClampExts.y + g_fClampExts.w;
#endif
	return t;
#endif
}

// The GS texture function on the texel T and the vertex colour C, then the output mapping.
vec4 TextureFunction(vec4 T, vec4 C, float F)
{
	T.a = T.a * fTexAlpha.y + fTexAlpha.x;
#ifdef TEST_AEM
	if (dot(T, g_fTestBlack) <= g_fc0.z)
		T.a = g_fc0.x;
#endif
	vec4 M = vec4(C.rgb * fTexAlpha2.z + fTexAlpha2.x, C.a * fTexAlpha2.w + fTexAlpha2.y);
	vec2 K = C.a * fTexAlpha.zw;
	vec4 R = T * M + vec4(K.x, K.x, K.x, K.y);
#ifdef FOG
	R.rgb = F * (R.rgb - g_fFogColor.rgb) + g_fFogColor.rgb;
#endif
	vec4 O = vec4(R.rgb * g_fOneColor.x + g_fOneColor.z, R.a * g_fOneColor.y + g_fOneColor.w);
#ifdef EXACT_COLOR
	O.a = floor(O.a) * g_fExactColor.w;
#endif
	return O;
}

// The interlaced CRTC programs keep one field: the alpha factor is about 1 on its rows and 0 on the others.
float InterlaceFactor()
{
	return texture2DRect(g_sInterlace, vec2(gl_TexCoord[1].y, 0.5)).r * g_fOneColor.z + g_fOneColor.w + g_fc0.w;
}

// The GS memory under a 16-bit pixel holds one half of a 32-bit pixel: within a page the block grid is
// transposed and each block column's left 8 pixels are the low halves of a 32-bit column's 8 pixels, the right 8
// the high halves. From an integer 16-bit pixel position: the 32-bit pixel (x, y) and the half (z, 1 = high).
vec3 Pixel16To32(vec2 p)
{
	vec2 page = floor(p / 64.0);
	vec2 l = p - page * 64.0;
	return vec3(page.x * 64.0 + floor(l.y / 8.0) * 8.0 + mod(l.x, 8.0),
				page.y * 32.0 + floor(l.x / 16.0) * 8.0 + mod(l.y, 8.0), mod(floor(l.x / 8.0), 2.0));
}

// The inverse: the 16-bit pixel that holds the low half of a 32-bit pixel; the high half is 8 pixels right.
vec2 Pixel32To16(vec2 p)
{
	vec2 page = floor(p / vec2(64.0, 32.0));
	vec2 l = p - page * vec2(64.0, 32.0);
	return vec2(page.x * 64.0 + floor(l.y / 8.0) * 16.0 + mod(l.x, 8.0),
				page.y * 64.0 + floor(l.x / 8.0) * 8.0 + mod(l.y, 8.0));
}

// A 16-bit GS colour from its two bytes (normalised) as the colour a 16-bit target holds for it. The conversion
// texture keeps the colour's first field in blue.
vec4 Colour16(vec2 bytes)
{
	return texture2D(g_sConv16to32, (bytes * 255.0 + 0.5) / 256.0).bgra;
}

// The bytes of GS memory under a 32-bit target texel: targets hold alpha doubled, memory holds it halved, rounding
// up (as the resolve writes it).
vec4 MemoryBytes(vec4 T)
{
	return vec4(T.rgb, floor((T.a * 255.0 + 1.0) * 0.5 + 0.25) / 255.0);
}

//@entry TextureVS
// RegularVS, TextureVS, RegularFogVS, TextureFogVS: the GPU vertex (position as shorts: x, y, fog; primary colour;
// the depth as the bytes of the secondary colour; s, t, q) to the clip position, depth and coordinates. Texture
// coordinates out: the textured programs (s, t, q) in 0, then the fog value, then the depth coordinate.
void TextureVS()
{
	vec4 secondary = gl_SecondaryColor;
	float d = dot(secondary.bgra, g_fZ);
	float depth = d * g_fZMin.x + (log(d + g_fc0.y) * g_fZNorm.x + g_fZNorm.y) * g_fZMin.y;
	gl_Position = vec4(gl_Vertex.xy * g_fPosXY.xy + g_fPosXY.zw, depth, g_fc0.y);
	gl_FrontColor = gl_Color;
#ifdef TEXTURE
	gl_TexCoord[0] = gl_MultiTexCoord0;
#endif
#if defined(TEXTURE) && defined(FOG)
	gl_TexCoord[1] = vec4(gl_Vertex.z * g_fBilinear.w);
#elif defined(FOG)
	gl_TexCoord[0] = vec4(gl_Vertex.z * g_fBilinear.w);
#endif
#ifdef WRITE_DEPTH
	vec4 depthCoord = secondary;
#if defined(TEXTURE) && defined(FOG)
	gl_TexCoord[2] = depthCoord;
#elif defined(TEXTURE) || defined(FOG)
	gl_TexCoord[1] = depthCoord;
#else
	gl_TexCoord[0] = depthCoord;
#endif
#endif
}

//@entry RegularPS
// RegularPS, RegularFogPS and their depth-writing variants: the vertex colour through the output mapping.
void RegularPS()
{
	vec4 C = gl_Color;
#ifdef FOG
	C.rgb = gl_TexCoord[0].x * (C.rgb - g_fFogColor.rgb) + g_fFogColor.rgb;
#endif
	gl_FragData[0] = vec4(C.rgb * g_fOneColor.x + g_fOneColor.z, C.a * g_fOneColor.y + g_fOneColor.w);
#ifdef WRITE_DEPTH
#ifdef FOG
	gl_FragData[1] = gl_TexCoord[1];
#else
	gl_FragData[1] = gl_TexCoord[0];
#endif
#endif
}

//@entry TexturePS
// The texture pixel programs: TEXTURE_TYPE 0 "32" (GS memory; BILINEAR for the filtered variant), 1 "tex32",
// 2 "clut32", 3 "tex32to16", 4 "tex16to8h" (a target read as a texture), each followed by the texture function.
void TexturePS()
{
	vec2 uv = Wrap(gl_TexCoord[0].xy / gl_TexCoord[0].z);
	vec4 T;
#if TEXTURE_TYPE == 0 && defined(BILINEAR)
	uv += g_fBilinear.xy * g_fRealTexDims.zw;
	vec2 W = fract(uv * g_fRealTexDims.xy);
	vec2 c0 = uv - W * g_fRealTexDims.zw;
	vec2 c1 = fract(c0 + g_fRealTexDims.zw);
	c0 = fract(c0);
	vec4 T00 = FetchAtPage(c0 * g_fTexDims.xy + g_fTexDims.zw);
	vec4 T10 = FetchAtPage(vec2(c1.x, c0.y) * g_fTexDims.xy + g_fTexDims.zw);
	vec4 T01 = FetchAtPage(vec2(c0.x, c1.y) * g_fTexDims.xy + g_fTexDims.zw);
	vec4 T11 = FetchAtPage(c1 * g_fTexDims.xy + g_fTexDims.zw);
	T = mix(mix(T00, T10, W.x), mix(T01, T11, W.x), W.y);
#elif TEXTURE_TYPE == 0
	T = FetchMemory(floor(uv * g_fTexDims.xy + g_fTexDims.zw));
#elif TEXTURE_TYPE == 1
	T = texture2DRect(g_sMemory, uv * g_fTexDims.xy + g_fTexDims.zw);
	T = T * vec4(g_fZBias.zzz, g_fZBias.w) + g_fPageOffset.w;
#elif TEXTURE_TYPE == 2
	float i = texture2DRect(g_sMemory, uv * g_fTexDims.xy + g_fTexDims.zw).a + g_fPageOffset.w;
	T = texture2D(g_sCLUT, vec2(i * g_fExactColor.x + g_fExactColor.y, i * g_fExactColor.z + g_fExactColor.z));
#elif TEXTURE_TYPE == 3
	// The texture's size from "g_fTexOffset" (16 / tw, 16 / th), the target's texels per pixel from "g_fTexDims".
	vec2 size = 16.0 / g_fTexOffset.xy;
	vec2 scale = g_fTexDims.xy / size;
	vec3 p32 = Pixel16To32(floor(uv * size));
	T = MemoryBytes(texture2DRect(g_sMemory, (p32.xy + 0.5) * scale + g_fTexDims.zw));
	T = Colour16(p32.z > 0.5 ? T.ba : T.rg);
#elif TEXTURE_TYPE == 4
	vec2 m = GsMod(uv + g_fPageOffset.xy, g_fTexOffset.xy);
	vec2 ab = vec2(uv.x * g_fPageOffset.x - m.x, uv.y * g_fPageOffset.y - m.y * g_fc0.w);
	if (m.x > g_fc0.w * g_fTexOffset.x)
		ab.x += g_fc0.w * g_fTexOffset.x;
	if (ab.x >= g_fc0.y)
		ab += g_fTexOffset.zw;
	T = texture2DRect(g_sMemory, ab * g_fTexDims.xy + g_fTexDims.zw);
	float i = T.a * g_fc0.w * g_fc0.w + texture3D(g_sConv32to16, T.rgb - g_fc0.z).g;
	T = texture2D(g_sCLUT, vec2(i + g_fExactColor.y, i + g_fExactColor.z));
#endif
#ifdef FOG
	float F = gl_TexCoord[1].x;
#else
	float F = 1.0;
#endif
	gl_FragData[0] = TextureFunction(T, gl_Color, F);
#ifdef WRITE_DEPTH
#ifdef FOG
	gl_FragData[1] = gl_TexCoord[2];
#else
	gl_FragData[1] = gl_TexCoord[1];
#endif
#endif
}

//@entry BitBltVS
// The blit vertex program of the target operations and the frame output: position, the source coordinate in 0,
// the position mapped into the interlace texture in 1.
void BitBltVS()
{
	gl_Position = vec4(gl_Vertex.xy * g_fBitBltPos.xy + g_fBitBltPos.zw, g_fc0.x, g_fc0.y);
	gl_TexCoord[0] = vec4(gl_MultiTexCoord0.xy * g_fBitBltTex.xy + g_fBitBltTex.zw, 0.0, 1.0);
	gl_TexCoord[1] = vec4(gl_Position.xy * g_fBitBltTrans.xy + g_fBitBltTrans.zw, 0.0, 1.0);
}

//@entry BitBltPS
// GS memory into a target.
void BitBltPS()
{
	vec4 T = FetchMemory(floor(gl_TexCoord[0].xy * g_fTexDims.xy + g_fTexDims.zw));
	gl_FragColor = vec4(T.rgb * g_fOneColor.x, T.a * g_fOneColor.y);
}

//@entry BitBltDepthPS
// GS memory into a depth target: the depth of the texel's bytes, linear or logarithmic, as the vertex programs
// make it of a vertex's depth bytes (in the same byte order), and the texel itself as the target's colour.
void BitBltDepthPS()
{
	vec4 T = FetchMemory(floor(gl_TexCoord[0].xy * g_fTexDims.xy + g_fTexDims.zw));
	float d = dot(T.bgra, g_fBitBltZ);
	gl_FragDepth = d * g_fZMin.x + log2(d + g_fc0.y) * g_fOneColor.w * g_fZMin.y * 0.69314718;
	gl_FragColor = T;
}

//@entry BitBltDepthMRTPS
// As BitBltDepthPS, with the colour into the second output.
void BitBltDepthMRTPS()
{
	vec4 T = FetchMemory(floor(gl_TexCoord[0].xy * g_fTexDims.xy + g_fTexDims.zw));
	float d = dot(T.bgra, g_fBitBltZ);
	gl_FragDepth = d * g_fZMin.x + log2(d + g_fc0.y) * g_fOneColor.w * g_fZMin.y * 0.69314718;
	gl_FragData[0] = vec4(g_fc0.x);
	gl_FragData[1] = T;
}

//@entry Convert16to32PS
// A 16-bit target read as 32-bit: each output texel is the 32-bit pixel whose halves two 16-bit pixels hold, as
// the GS memory under them reads. "g_fTexDims".xy: texels per GS pixel (the anti-aliasing scale).
void Convert16to32PS()
{
	vec2 scale = g_fTexDims.xy;
	vec2 texel = floor(gl_FragCoord.xy);
	vec2 pixel = floor(texel / scale);
	vec2 sub = texel - pixel * scale + 0.5;
	vec2 low = Pixel32To16(pixel);
	vec4 S0 = texture2DRect(g_sSrcFinal, low * scale + sub);
	vec4 S1 = texture2DRect(g_sSrcFinal, (low + vec2(8.0, 0.0)) * scale + sub);
	// The 15 colour bits from the cube (green the high byte, blue the low one); the alpha bit is bit 7 of the high.
	vec4 L0 = texture3D(g_sConv32to16, S0.rgb);
	vec4 L1 = texture3D(g_sConv32to16, S1.rgb);
	// The high byte of the second pixel is the 32-bit pixel's alpha, which the target holds doubled.
	float alpha = min(2.0 * (L1.g + step(0.5, S1.a) * (128.0 / 255.0)), 1.0);
	gl_FragColor = vec4(L0.b, L0.g + step(0.5, S0.a) * (128.0 / 255.0), L1.b, alpha);
}

//@entry Convert32to16PS
// A 32-bit target read as 16-bit: each output texel is one half of the 32-bit pixel the GS memory under it
// belongs to. "g_fTexDims".xy: texels per GS pixel.
void Convert32to16PS()
{
	vec2 scale = g_fTexDims.xy;
	vec2 texel = floor(gl_FragCoord.xy);
	vec2 pixel = floor(texel / scale);
	vec2 sub = texel - pixel * scale + 0.5;
	vec3 p32 = Pixel16To32(pixel);
	vec4 T = MemoryBytes(texture2DRect(g_sSrcFinal, p32.xy * scale + sub));
	gl_FragColor = Colour16(p32.z > 0.5 ? T.ba : T.rg);
}

//@entry ZeroPS
void ZeroPS()
{
	gl_FragColor = vec4(g_fOneColor.x);
}

//@entry BaseTexturePS
// A target copied into another.
void BaseTexturePS()
{
	gl_FragColor = texture2DRect(g_sSrcFinal, gl_TexCoord[0].xy * g_fOneColor.xy);
}

//@entry CRTCTargPS
// CRTCTargPS and CRTCTargInterPS: a target shown as it is.
void CRTCTargPS()
{
	vec4 T = texture2DRect(g_sSrcFinal, gl_TexCoord[0].xy);
	float alpha = T.a * g_fc0.w * g_fOneColor.x + g_fOneColor.y;
#ifdef INTERLACED
	alpha *= InterlaceFactor();
#endif
	gl_FragColor = vec4(T.rgb, alpha);
}

//@entry CRTCPS
// CRTCPS and CRTCInterPS: GS memory shown with bilinear filtering, the four corners' block offsets from one sample
// of the bilinear block texture. The memory texels are read at their centres: the memory texture may be filtered,
// and an edge would mix two words of GS memory.
void CRTCPS()
{
#ifdef INTERLACED
	vec2 tc = floor(gl_TexCoord[0].xy);
#else
	vec2 tc = gl_TexCoord[0].xy;
#endif
	vec2 pos = tc * g_fInvTexDims.xy + g_fInvTexDims.zw;
	vec2 W = fract(pos * g_fRealTexDims.xy);
	vec2 c0 = pos - W * g_fRealTexDims.zw;
	vec2 c1 = c0 + g_fRealTexDims.zw;
	vec4 E = vec4(c0, c1) * g_fTexDims.xyxy + g_fTexDims.zwzw;
	vec4 N = floor(E);
	vec4 base = vec4(N.x, N.z, N.x, N.z) * g_fTexOffset.x + vec4(N.y, N.y, N.w, N.w) * g_fTexOffset.y + g_fTexOffset.w;
	vec4 offsets = texture2D(g_sBilinearBlocks, fract(E.xy) * g_fTexBlock.xy + g_fTexBlock.zw);
	vec4 a = offsets * g_fTexOffset.z + base;
	vec4 r = GsTrunc(a);
	vec4 f = a - r;
	vec4 T0 = texture2DRect(g_sMemory, vec2(f.x * g_fPageOffset.z + g_fPageOffset.w, r.x * g_fPageOffset.y + g_fPageOffset.x));
	vec4 T1 = texture2DRect(g_sMemory, vec2(f.y * g_fPageOffset.z + g_fPageOffset.w, r.y * g_fPageOffset.y + g_fPageOffset.x));
	vec4 T2 = texture2DRect(g_sMemory, vec2(f.z * g_fPageOffset.z + g_fPageOffset.w, r.z * g_fPageOffset.y + g_fPageOffset.x));
	vec4 T3 = texture2DRect(g_sMemory, vec2(f.w * g_fPageOffset.z + g_fPageOffset.w, r.w * g_fPageOffset.y + g_fPageOffset.x));
	vec4 T = mix(mix(T0, T1, W.x), mix(T2, T3, W.x), W.y);
	float alpha = T.a * g_fOneColor.x + g_fOneColor.y;
#ifdef INTERLACED
	alpha *= InterlaceFactor();
#endif
	gl_FragColor = vec4(T.rgb, alpha);
}

//@entry CRTCPS_Nearest
// CRTCPS_Nearest and CRTCInterPS_Nearest: GS memory shown texel for texel.
void CRTCPS_Nearest()
{
	vec4 T = FetchMemory(floor(gl_TexCoord[0].xy * g_fTexDims.xy + g_fTexDims.zw));
	float alpha = T.a * g_fOneColor.x + g_fOneColor.y;
#ifdef INTERLACED
	alpha *= InterlaceFactor();
#endif
	gl_FragColor = vec4(T.rgb, alpha);
}

//@entry CRTC24PS
// CRTC24PS and CRTC24InterPS: the 24-bit display format, shown through its red channel.
void CRTC24PS()
{
	vec2 p = floor(gl_TexCoord[0].xy) * g_fInvTexDims.xy + g_fInvTexDims.zw;
	vec4 T = FetchMemory(floor(p * g_fTexDims.xy + g_fTexDims.zw));
	float alpha = T.r * g_fOneColor.x + g_fOneColor.y;
#ifdef INTERLACED
	alpha *= InterlaceFactor();
#endif
	gl_FragColor = vec4(T.r, T.r, T.r, alpha);
}

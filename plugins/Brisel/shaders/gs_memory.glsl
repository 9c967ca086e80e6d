// Reading GS memory through the block layout. The memory texture of a context holds GS memory as rows of words
// (or of 16-bit values); the block-layout texture gives the place of a pixel inside its page. The constants say
// where the texture's pages lie: g_fTexOffset (rows per page, per row of pages, per in-page unit, and the base's
// place in its row), g_fTexBlock (the format's page layout in the block texture), g_fPageOffset (the texture row of
// the base row, and the row scale). Both textures are read texel by texel, whatever their filters.

// The in-page offset of a place in the page (0 to 1 across and down), from the format's page layout in the
// block-layout texture: the pixel the place lies in, counted from the layout's first texel (the origin's fraction
// only keeps a sampler inside that texel, and a place late in its pixel would run past it). The texture's 16-bit
// form packs two entries to a texel, the even one in red; there green is below 1, where the float form reads 1.
float BlockOffset(vec2 place)
{
	vec2 size = vec2(textureSize(g_sBlocks, 0));
	ivec2 texel = ivec2(floor(place * g_fTexBlock.xy * size)) + ivec2(floor(g_fTexBlock.zw * size));
	vec4 v = texelFetch(g_sBlocks, texel, 0);
	if (v.g >= 1.0)
		return v.r;
	vec4 pair = texelFetch(g_sBlocks, ivec2(texel.x >> 1, texel.y), 0);
	return (texel.x & 1) != 0 ? pair.g : pair.r;
}

// The memory texel of a position in pages: whole pages across and down in the integer part, the place inside the
// page in the fraction. The page start is a whole number of rows; the place in the row is summed apart from it, so
// that it keeps its precision however far into memory the page lies.
vec4 MemoryAt(vec2 q)
{
	vec2 page = floor(q);
	float b = BlockOffset(fract(q));
	float z = page.x * g_fTexOffset.x + page.y * g_fTexOffset.y;
	float inRow = fract(z) + b * g_fTexOffset.z + g_fTexOffset.w;
	float row = floor(z) + floor(inRow) + g_fPageOffset.x / g_fPageOffset.y;
	ivec2 size = textureSize(g_sMemory, 0);
	return texelFetch(g_sMemory, ivec2(int(fract(inRow) * float(size.x)), int(floor(row))), 0);
}

// A pixel of the texture the constants describe, from a texture coordinate of the quad: g_fTexDims brings it to
// steps of 1/128 page across and 1/512 down (the integer step of the layout), the spaced form straight to pages
// (the constants of the antialiased update, whose surface has several pixels to a GS pixel).
vec4 MemoryPixel(vec2 coordinate)
{
#ifdef SPACED
	return MemoryAt(coordinate * g_fTexDims.xy + g_fTexDims.zw);
#else
	return MemoryAt(floor(coordinate * g_fTexDims.xy + g_fTexDims.zw) * g_fMult.zw);
#endif
}

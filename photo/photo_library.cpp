// The photo-enhancement library: tone curve and edge-dependent sharpening of
// the luminance of 24-bit bitmaps.

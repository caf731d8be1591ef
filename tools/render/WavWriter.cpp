/*
 * Writes stereo float frames interleaved left, right through stdio, with every multi-byte value
 * stored little-endian. The WAV writer first emits a fixed 44-byte header with an IEEE float
 * format tag. Both writers share writeFrames, which also closes the file.
 */
#include "WavWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
void put32 (std::FILE* f, uint32_t v)
{
    // Lowest byte first: 0x12345678 goes out as 78 56 34 12.
    const unsigned char b[4] = { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) };
    std::fwrite (b, 1, 4, f);
}

void put16 (std::FILE* f, uint16_t v)
{
    const unsigned char b[2] = { (unsigned char) v, (unsigned char) (v >> 8) };
    std::fwrite (b, 1, 2, f);
}

void putFloat (std::FILE* f, float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, 4);
    put32 (f, bits);
}

bool writeFrames (std::FILE* f, const std::vector<float>& left, const std::vector<float>& right)
{
    // left sets the frame count; right must be at least as long.
    for (size_t i = 0; i < left.size(); ++i)
    {
        putFloat (f, left[i]);
        putFloat (f, right[i]);
    }
    // ferror also covers the header writes, since they share the stream; the file is closed even
    // after an error.
    const bool ok = std::ferror (f) == 0;
    return std::fclose (f) == 0 && ok;
}
} // namespace

bool writeFloatWav (const char* path, const std::vector<float>& left, const std::vector<float>& right, double sampleRate)
{
    std::FILE* f = std::fopen (path, "wb");
    if (f == nullptr)
        return false;
    const uint32_t dataBytes = (uint32_t) (left.size() * 8);
    std::fwrite ("RIFF", 1, 4, f);
    put32 (f, 36 + dataBytes);
    std::fwrite ("WAVEfmt ", 1, 8, f);
    put32 (f, 16);
    put16 (f, 3); // IEEE float
    put16 (f, 2);
    put32 (f, (uint32_t) sampleRate);
    put32 (f, (uint32_t) sampleRate * 8);
    put16 (f, 8);
    put16 (f, 32);
    std::fwrite ("data", 1, 4, f);
    put32 (f, dataBytes);
    return writeFrames (f, left, right);
}

bool writeRawInterleaved (const char* path, const std::vector<float>& left, const std::vector<float>& right)
{
    std::FILE* f = std::fopen (path, "wb");
    return f != nullptr && writeFrames (f, left, right);
}

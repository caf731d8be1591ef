// Minimal writers for rendered stereo audio: a 32-bit float WAV file and raw float32.
#pragma once

#include <vector>

bool writeFloatWav (const char* path, const std::vector<float>& left, const std::vector<float>& right, double sampleRate);
bool writeRawInterleaved (const char* path, const std::vector<float>& left, const std::vector<float>& right);

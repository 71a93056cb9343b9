#pragma once
// The frame counter drawn into the picture itself, for players that show one video track only:
// the counter track's picture (24 x 11, the frame number from 1 in three digits, black on
// white) copied pixel for pixel into the top left corner of a 32-bit A, R, G, B frame.
#include <cstdint>

void burnFrameCounter(uint8_t* frame, int32_t width, int32_t height, int32_t number);

#pragma once
// The video client's old header and name, for code outside src/video until it
// moves to MjpegClient.h.
#include "video/MjpegClient.h"
using TMJPEG = MjpegClient;

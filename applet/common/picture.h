#pragma once
// Loads a picture file (the connection wizard's image) into a bitmap of its size in pixels at
// the screen's resolution.

#include "platform/ui/afxwin.h"

// NULL when the file cannot be read whole or holds no picture (BMP, GIF, PNG or JPEG).
HBITMAP LoadPictureFile(LPCSTR path);

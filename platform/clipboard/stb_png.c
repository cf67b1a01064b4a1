/*
 * Compiles stb_image's PNG reader here, with its allocations capped per thread.
 */
#include "platform/clipboard/stb_png.h"

#include <stdlib.h>

/* Starts at 0, so a thread that has set no limit gets NULL for each request of a byte or more. */
static _Thread_local size_t mostBytes = 0;

void StbPngLimitAllocations(size_t most) {
    mostBytes = most;
}

static void* LimitedMalloc(size_t size) {
    return size <= mostBytes ? malloc(size) : NULL;
}

static void* LimitedRealloc(void* p, size_t size) {
    return size <= mostBytes ? realloc(p, size) : NULL;
}

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(size) LimitedMalloc(size)
#define STBI_REALLOC(p, size) LimitedRealloc(p, size)
#define STBI_FREE(p) free(p)
#include <stb/stb_image.h>

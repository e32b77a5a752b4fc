#pragma once
/* The calls of the library the lazy-loading tests reach only through
   trampolines; C, so that the library and the test read one declaration. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct zel_lazytest_point
{
    int x;
    double y;
    char name[16];
};

struct zel_lazytest_triple
{
    long a, b, c;
};

int zel_lazytest_add(int a, int b);
double zel_lazytest_scale(double value, double factor);
int zel_lazytest_format(char* out, size_t size, const char* format, ...);
void zel_lazytest_move(struct zel_lazytest_point* point, int dx, double dy, const char* name);
long zel_lazytest_weighted12(long a1, long a2, long a3, long a4, long a5, long a6,
                             long a7, long a8, long a9, long a10, long a11, long a12);
double zel_lazytest_mix(float f1, double d2, int i3, float f4, double d5, long i6, float f7, double d8,
                        float f9, double d10, int i11, float f12, double d13);
struct zel_lazytest_triple zel_lazytest_make_triple(long first, long step);

#ifdef __cplusplus
}
#endif

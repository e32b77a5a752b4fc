/* A library the lazy-loading tests reach only through trampolines: calls of
   every kind of argument passing, each answer a function of every argument
   and of its position, so that a lost or shifted register shows. */
#include "Zel.System.LazyLibrary.TestLibrary.h"

#include <stdarg.h>
#include <stdio.h>

int zel_lazytest_add(int a, int b)
{
    return a + b;
}

double zel_lazytest_scale(double value, double factor)
{
    return value * factor;
}

/* printf-like: the caller's %al must reach vsnprintf for the doubles. */
int zel_lazytest_format(char* out, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(out, size, format, args);
    va_end(args);
    return written;
}

void zel_lazytest_move(struct zel_lazytest_point* point, int dx, double dy, const char* name)
{
    point->x += dx;
    point->y += dy;
    snprintf(point->name, sizeof point->name, "%s", name);
}

/* Twelve integers: six in registers, six on the stack. */
long zel_lazytest_weighted12(long a1, long a2, long a3, long a4, long a5, long a6,
                             long a7, long a8, long a9, long a10, long a11, long a12)
{
    return a1 * 1 + a2 * 2 + a3 * 3 + a4 * 4 + a5 * 5 + a6 * 6
        + a7 * 7 + a8 * 8 + a9 * 9 + a10 * 10 + a11 * 11 + a12 * 12;
}

/* Floats and doubles mixed with integers: ten floating arguments, so two go
   on the stack beside the integers'. */
double zel_lazytest_mix(float f1, double d2, int i3, float f4, double d5, long i6, float f7, double d8,
                        float f9, double d10, int i11, float f12, double d13)
{
    return f1 * 1 + d2 * 2 + i3 * 3 + f4 * 4 + d5 * 5 + i6 * 6 + f7 * 7 + d8 * 8
        + f9 * 9 + d10 * 10 + i11 * 11 + f12 * 12 + d13 * 13;
}

/* A struct too big for registers comes back through a hidden pointer in %rdi. */
struct zel_lazytest_triple zel_lazytest_make_triple(long first, long step)
{
    struct zel_lazytest_triple t = {first, first + step, first + 2 * step};
    return t;
}

/* Read before every file compiled for musl (-include). libstdc++'s headers
   were configured for glibc and ask for its version with __GLIBC_PREREQ,
   which musl lacks: there is no glibc, so no version of it is there. */
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif

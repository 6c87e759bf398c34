#pragma once

namespace bench {

// Times the row converters' three hand-written AVX2 kernels on a 6000 x 6000 picture against the
// plain loops they replace, built as the program builds them and built for AVX2 as well (what the
// compiler's vectoriser gives a plain loop), and prints the table. A kernel earns its place only
// where it beats the plain loop built for AVX2; on a processor without AVX2 there is nothing to
// compare and the table says so.
void printRowKernelTimes();

} // namespace bench

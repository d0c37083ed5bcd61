#pragma once
// Large memory blocks go back to the system as soon as they are freed.
//
// An extension may send fields of megabytes; the core and the front end copy
// them a few times on their way to a page. With glibc's default, the first
// such block freed raises the size from which blocks are mapped on their own
// to that block's size, so later blocks of megabytes come from the heaps of
// the threads that made them, stay resident after they are freed, and are
// faulted in again page by page (which held the main thread for over 100 ms
// while the poll thread decoded a list of 10 MB fields). A fixed bound of
// 1 MiB keeps every larger block mapped on its own and unmapped when freed.
// The bound is the whole process's, the core's included: a task part or
// result of 32 MiB or more is mapped on its own under glibc's default too,
// but one of a few MiB is now faulted in page by page each time
// (bench/README.md has the figures).

namespace orvanta {

// Call once at the start of the program, before its threads start.
void returnLargeBlocksToTheSystem();

}  // namespace orvanta
